// Endpoints of the endpoint tests: over the in-process relay or the real
// relay server on loopback.
#pragma once

#include "apoyo/nodo_apoyo.hpp"
#include "apoyo/relevo_prueba.hpp"
#include "servidor_relevo.hpp"

#include <filesystem>

namespace brinvel::nodo::prueba {

using ::prueba::certificados;

// The real relay server on loopback, on free ports.
inline std::unique_ptr<ServidorRelevo> servidor_relevo() { return ::prueba::servidor_relevo(certificados()); }

// Endpoints on this machine, through the in-process relay or the real relay server.
struct Red {
    explicit Red(bool con_servidor = false) {
        if (con_servidor) {
            servidor = servidor_relevo();
            if (servidor)
                dir = DireccionRelevo{"https://127.0.0.1:" + std::to_string(servidor->puerto()),
                                      servidor->puerto_stun(), servidor->puerto_stun2()};
        }
    }
    // Endpoints close before the runtime goes, as the program does at exit.
    ~Red() {
        std::vector<std::future<void>> cierres;
        for (auto& n : nodos) cierres.push_back(asio::co_spawn(rt.ejecutor(), n->cerrar(), asio::use_future));
        for (auto& f : cierres)
            if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) std::abort();
        nodos.clear();
        if (servidor) servidor->detener();
    }

    Runtime rt{4};
    std::shared_ptr<RelevoEnMemoria> relevo = RelevoEnMemoria::crear();
    std::unique_ptr<ServidorRelevo> servidor;
    DireccionRelevo dir{"https://relevo.prueba", 7842, 0};
    std::vector<std::shared_ptr<Nodo>> nodos;

    std::shared_ptr<Nodo> nodo(const Secreto& s, OpcionesNodo op = {}, std::vector<std::string> alpns = {ALPN},
                               TiemposRuta t = {}) {
        Resultado<std::shared_ptr<Nodo>> n = Error("sin relevo");
        if (servidor) {
            op.ca_extra = (certificados() / "ca.pem").string();
            n = Nodo::crear(rt.ejecutor(), s, std::move(alpns), dir, std::move(op));
        } else {
            op.mapear_puertos = false;  // the test stays on this machine
            auto canal = relevo->canal(rt.ejecutor(), llave_de_secreto(s));
            n = crear_nodo_quic(rt.ejecutor(), s, std::move(alpns), canal, dir, std::move(op), t);
        }
        EXPECT_TRUE(n) << (n ? "" : n.error().mostrar());
        if (!n) return nullptr;
        nodos.push_back(*n);
        if (servidor) correr(rt.ejecutor(), (*n)->esperar_en_linea(), std::chrono::seconds(20));
        return *n;
    }
};

}  // namespace brinvel::nodo::prueba
