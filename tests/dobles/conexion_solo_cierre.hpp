// A connection that only records how it was closed.
#pragma once

#include "nodo/nodo.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvel::nodo {

// Only closing matters here; everything else fails.
class ConexionSoloCierre : public Conexion {
public:
    LlavePublica llave_remota() const override { return {}; }
    Caminos caminos() const override { return {}; }
    asio::awaitable<Resultado<FlujoBi>> abrir_bi() override { co_return Error("sin flujos"); }
    asio::awaitable<Resultado<FlujoBi>> aceptar_bi() override { co_return Error("sin flujos"); }
    asio::awaitable<Resultado<Envio>> abrir_uni() override { co_return Error("sin flujos"); }
    asio::awaitable<Resultado<Recepcion>> aceptar_uni() override { co_return Error("sin flujos"); }
    Resultado<void> enviar_datagrama(std::span<const uint8_t>) override { return Error("sin datagramas"); }
    asio::awaitable<Resultado<std::vector<uint8_t>>> recibir_datagrama() override { co_return Error("sin datagramas"); }
    size_t max_datagrama_para_pruebas() const override { return 0; }
    void cerrar(uint64_t codigo, std::string_view motivo) override {
        std::lock_guard l(m);
        cierres.emplace_back(codigo, std::string(motivo));
    }
    asio::awaitable<Cierre> cerrada() override { co_return Cierre{}; }
    std::optional<Cierre> cierre() const override { return std::nullopt; }

    std::vector<std::pair<uint64_t, std::string>> vistos() {
        std::lock_guard l(m);
        return cierres;
    }

private:
    std::mutex m;
    std::vector<std::pair<uint64_t, std::string>> cierres;
};

}  // namespace brinvel::nodo
