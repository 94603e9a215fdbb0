#include "nodo/canal_cliente_relevo.hpp"

#include "proto/relevo_protocolo.hpp"

namespace brinvel::nodo {

namespace {

class CanalCliente : public CanalRelevo {
public:
    CanalCliente(std::shared_ptr<ClienteRelevo> c, std::shared_ptr<HiloNodo> hilo)
        : hilo_(std::move(hilo)), c_(std::move(c)) {}

    void iniciar() override { c_->iniciar(); }
    void detener() override { c_->detener(); }
    bool en_linea() const override { return c_->en_linea(); }
    boost::asio::awaitable<void> esperar_en_linea() override { return c_->esperar_en_linea(); }
    void enviar(const LlavePublica& destino, std::span<const uint8_t> paquete) override {
        c_->enviar(destino, paquete);
    }
    void enviar_varios(const LlavePublica& destino, std::span<const uint8_t> datos, size_t segmento) override {
        c_->enviar_varios(destino, datos, segmento);
    }
    boost::asio::awaitable<std::optional<PaqueteCanal>> recibir() override {
        auto op = c_->recibir();
        auto p = co_await std::move(op);
        if (!p) co_return std::nullopt;
        co_return PaqueteCanal{p->origen, std::move(p->datos)};
    }
    boost::asio::awaitable<bool> recibir_lote(LoteRelevo& lote) override { return c_->recibir_lote(lote); }
    std::optional<boost::asio::ip::udp::endpoint> direccion_observada() const override {
        return c_->direccion_observada();
    }
    size_t max_paquete() const override { return MAXIMO_PAQUETE_RELEVO; }
    std::chrono::nanoseconds rtt() const override { return c_->rtt(); }

private:
    std::shared_ptr<HiloNodo> hilo_;  // first: the client goes (and stops) before its thread is let go
    std::shared_ptr<ClienteRelevo> c_;
};

}  // namespace

std::shared_ptr<CanalRelevo> canal_de_cliente(std::shared_ptr<ClienteRelevo> cliente, std::shared_ptr<HiloNodo> hilo) {
    return std::make_shared<CanalCliente>(std::move(cliente), std::move(hilo));
}

}  // namespace brinvel::nodo
