#include "dobles/relevo_memoria.hpp"

#include "asincronia/pendiente.hpp"

#include <deque>
#include <variant>

namespace brinvel::nodo {

namespace asio = boost::asio;

class CanalMemoria : public CanalRelevo, public std::enable_shared_from_this<CanalMemoria> {
public:
    CanalMemoria(std::shared_ptr<RelevoEnMemoria> hub, asio::any_io_executor ex, const LlavePublica& llave)
        : hub_(std::move(hub)), hebra_(asio::make_strand(ex)), llave_(llave) {}

    ~CanalMemoria() override { hub_->quitar(llave_, this); }

    void iniciar() override {
        iniciado_ = true;
        avisar_estado();
    }

    void detener() override {
        detenido_ = true;
        asio::post(hebra_, [self = shared_from_this()] {
            if (self->lector_) std::exchange(self->lector_, nullptr)->completar(std::nullopt);
            for (auto& p : self->esperan_linea_) p->completar({});
            self->esperan_linea_.clear();
        });
    }

    bool en_linea() const override { return iniciado_ && !detenido_ && hub_->activo(); }

    asio::awaitable<void> esperar_en_linea() override {
        auto op = en_hebra<std::monostate>(hebra_, [self = shared_from_this()](auto p) {
            if (self->en_linea() || self->detenido_)
                p->completar({});
            else
                self->esperan_linea_.push_back(std::move(p));
        });
        co_await std::move(op);
    }

    void enviar(const LlavePublica& destino, std::span<const uint8_t> paquete) override {
        if (!en_linea() || paquete.size() > max_paquete()) return;
        hub_->entregar(llave_, destino, paquete);
    }

    asio::awaitable<std::optional<PaqueteCanal>> recibir() override {
        return en_hebra<std::optional<PaqueteCanal>>(hebra_, [self = shared_from_this()](auto p) {
            if (!self->entrada_.empty()) {
                auto paquete = std::move(self->entrada_.front());
                self->entrada_.pop_front();
                p->completar(std::move(paquete));
            } else if (self->detenido_) {
                p->completar(std::nullopt);
            } else {
                self->lector_ = std::move(p);
            }
        });
    }

    std::optional<asio::ip::udp::endpoint> direccion_observada() const override { return std::nullopt; }
    size_t max_paquete() const override { return 65535; }

    void depositar(PaqueteCanal paquete) {
        asio::post(hebra_, [self = shared_from_this(), paquete = std::move(paquete)]() mutable {
            if (self->detenido_) return;
            if (self->lector_) {
                std::exchange(self->lector_, nullptr)->completar(std::move(paquete));
                return;
            }
            if (self->entrada_.size() >= 16384) return;  // full: drop, as a real relay would
            self->entrada_.push_back(std::move(paquete));
        });
    }

    void avisar_estado() {
        asio::post(hebra_, [self = shared_from_this()] {
            if (!self->en_linea()) return;
            for (auto& p : self->esperan_linea_) p->completar({});
            self->esperan_linea_.clear();
        });
    }

private:
    std::shared_ptr<RelevoEnMemoria> hub_;
    Hebra hebra_;
    LlavePublica llave_;
    std::atomic<bool> iniciado_{false};
    std::atomic<bool> detenido_{false};
    std::deque<PaqueteCanal> entrada_;
    std::shared_ptr<Pendiente<std::optional<PaqueteCanal>>> lector_;
    std::vector<std::shared_ptr<Pendiente<std::monostate>>> esperan_linea_;
};

std::shared_ptr<CanalRelevo> RelevoEnMemoria::canal(asio::any_io_executor ejecutor, const LlavePublica& llave) {
    auto c = std::make_shared<CanalMemoria>(shared_from_this(), std::move(ejecutor), llave);
    std::lock_guard l(m_);
    canales_[llave] = c;
    return c;
}

void RelevoEnMemoria::fijar_activo(bool activo) {
    std::vector<std::shared_ptr<CanalMemoria>> todos;
    {
        std::lock_guard l(m_);
        activo_ = activo;
        for (auto& [k, w] : canales_)
            if (auto c = w.lock()) todos.push_back(std::move(c));
    }
    for (auto& c : todos) c->avisar_estado();
}

uint64_t RelevoEnMemoria::reenviados() const {
    std::lock_guard l(m_);
    return reenviados_;
}

bool RelevoEnMemoria::activo() const {
    std::lock_guard l(m_);
    return activo_;
}

void RelevoEnMemoria::suplantar(const LlavePublica& falsa, const LlavePublica& real) {
    std::lock_guard l(m_);
    suplantadas_[falsa] = real;
}

void RelevoEnMemoria::entregar(const LlavePublica& origen0, const LlavePublica& destino0,
                               std::span<const uint8_t> datos) {
    std::shared_ptr<CanalMemoria> c;
    LlavePublica origen = origen0, destino = destino0;
    {
        std::lock_guard l(m_);
        if (!activo_) return;
        if (auto s = suplantadas_.find(destino); s != suplantadas_.end()) destino = s->second;
        for (auto& [falsa, real] : suplantadas_)
            if (real == origen) origen = falsa;
        auto it = canales_.find(destino);
        if (it == canales_.end()) return;
        c = it->second.lock();
        if (!c) return;
        ++reenviados_;
    }
    c->depositar(PaqueteCanal{origen, std::vector<uint8_t>(datos.begin(), datos.end())});
}

void RelevoEnMemoria::quitar(const LlavePublica& llave, const CanalMemoria* canal) {
    std::lock_guard l(m_);
    auto it = canales_.find(llave);
    if (it == canales_.end()) return;
    auto c = it->second.lock();
    if (!c || c.get() == canal) canales_.erase(it);
}

}  // namespace brinvel::nodo
