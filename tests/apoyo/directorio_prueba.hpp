// The real directory server in-process on loopback, on a free port.
#pragma once

#include "certificados.hpp"
#include "servidor.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace prueba {

// The real directory server with its own store, a clock the test can move and
// its log kept in memory.
struct DirectorioDePrueba {
    std::filesystem::path carpeta = carpeta_temporal_nueva("brinvel-directorio");
    std::atomic<int64_t> desfase{0};
    std::mutex m;
    std::vector<std::string> lineas;
    std::unique_ptr<brinvel::directorio::ServidorDirectorio> servidor;

    static int64_t ahora_s() {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    // `reposo`: how long an idle kept-alive connection stays open.
    explicit DirectorioDePrueba(const std::filesystem::path& certificados, unsigned por_minuto = 30,
                                std::chrono::milliseconds reposo = std::chrono::seconds(30)) {
        brinvel::directorio::OpcionesServidor op;
        op.puerto = 0;
        op.certificado = (certificados / "servidor.pem").string();
        op.llave = (certificados / "servidor.key").string();
        op.base_datos = (carpeta / "directorio.sqlite").string();
        op.limite_peticion = std::chrono::seconds(2);
        op.limite_reposo = reposo;
        op.servicio.consultas_por_minuto = por_minuto;
        op.servicio.reloj = [this] { return ahora_s() + desfase.load(); };
        op.registro = [this](const std::string& l) {
            std::lock_guard g(m);
            lineas.push_back(l);
        };
        auto s = brinvel::directorio::ServidorDirectorio::crear(op);
        if (!s) throw std::runtime_error(s.error().mostrar());
        servidor = std::move(*s);
        servidor->arrancar();
    }
    ~DirectorioDePrueba() {
        servidor.reset();
        std::filesystem::remove_all(carpeta);
    }
    std::string base() const { return "https://127.0.0.1:" + std::to_string(servidor->puerto()); }
    std::string registro() {
        std::lock_guard g(m);
        std::string r;
        for (auto& l : lineas) r += l + "\n";
        return r;
    }
};

}  // namespace prueba
