// The real relay server in-process on loopback, on free ports.
#pragma once

#include "certificados.hpp"
#include "nodo/nodo.hpp"
#include "red/tiempos.hpp"
#include "servidor_relevo.hpp"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace prueba {

// A burst of connection openings no test reaches.
inline constexpr double SIN_FRENO_APERTURAS = 1e12;

// The real relay server on loopback, on free ports (both STUN ports too).
// `ajustar` may change its options before it starts.
inline std::unique_ptr<brinvel::ServidorRelevo> servidor_relevo(
    const std::filesystem::path& certificados, const std::function<void(brinvel::OpcionesRelevo&)>& ajustar = {}) {
    brinvel::OpcionesRelevo o;
    o.escuchar = boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0);
    o.certificado = (certificados / "servidor.pem").string();
    o.llave = (certificados / "servidor.key").string();
    o.puerto_stun = 0;
    o.puerto_stun2 = 0;
    o.registrar = false;
    // Every client here comes from 127.0.0.1, standing for many addresses:
    // the per-address slowing of connection openings is off unless a test asks for it.
    o.aperturas_rafaga = SIN_FRENO_APERTURAS;
    if (ajustar) ajustar(o);
    auto s = brinvel::ServidorRelevo::crear(std::move(o));
    if (!s) {
        // Callers check for null; benchmarks use this without gtest.
        std::fprintf(stderr, "no se pudo iniciar el relevo: %s\n", s.error().mostrar().c_str());
        return nullptr;
    }
    (*s)->iniciar();
    return std::move(*s);
}

inline std::string url_relevo(const brinvel::ServidorRelevo& s) {
    return "https://127.0.0.1:" + std::to_string(s.puerto());
}

// A real endpoint of the program on `relevo`, trusting the test CA.
inline brinvel::Resultado<std::shared_ptr<brinvel::nodo::Nodo>> nodo_en_relevo(
    boost::asio::any_io_executor ejecutor, const brinvel::nodo::Secreto& secreto, const brinvel::ServidorRelevo& relevo,
    const std::filesystem::path& certificados, bool solo_relevo = false) {
    brinvel::nodo::OpcionesNodo op;
    op.ca_extra = (certificados / "ca.pem").string();
    op.mapear_puertos = false;
    op.solo_relevo = solo_relevo;
    op.exigir_saludo = true;  // as the program's own endpoint
    brinvel::nodo::DireccionRelevo d{url_relevo(relevo), relevo.puerto_stun(), relevo.puerto_stun2()};
    return brinvel::nodo::Nodo::crear(std::move(ejecutor), secreto, {std::string(brinvel::ALPN)}, d, op);
}

}  // namespace prueba
