// Asynchronous lock granted in arrival order. The guard releases it on
// destruction, handing it straight to the next waiter. A waiter whose coroutine
// is cancelled leaves the line; if the lock was already handed to it, the
// guard travels with the completion and releases it when dropped.
#pragma once

#include "asincronia/espera.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace brinvel {

namespace detalle {
struct EstadoCerrojo;
}

class GuardiaFifo {
public:
    GuardiaFifo() = default;
    GuardiaFifo(GuardiaFifo&& o) noexcept : e_(std::move(o.e_)) {}
    GuardiaFifo& operator=(GuardiaFifo&& o) noexcept;
    GuardiaFifo(const GuardiaFifo&) = delete;
    GuardiaFifo& operator=(const GuardiaFifo&) = delete;
    ~GuardiaFifo() { liberar(); }

    bool tiene() const { return e_ != nullptr; }
    void liberar();

private:
    friend class CerrojoFifo;
    friend struct detalle::EstadoCerrojo;
    explicit GuardiaFifo(std::shared_ptr<detalle::EstadoCerrojo> e) : e_(std::move(e)) {}
    std::shared_ptr<detalle::EstadoCerrojo> e_;
};

namespace detalle {
struct EstadoCerrojo {
    using EsperaCerrojo = Espera<boost::system::error_code, GuardiaFifo>;
    struct EnFila {
        uint64_t id;
        std::shared_ptr<EsperaCerrojo> espera;
    };
    std::mutex m;
    bool tomado = false;
    uint64_t siguiente_id = 0;
    std::deque<EnFila> fila;
};
}  // namespace detalle

class CerrojoFifo {
public:
    CerrojoFifo();
    CerrojoFifo(const CerrojoFifo&) = delete;
    CerrojoFifo& operator=(const CerrojoFifo&) = delete;

    boost::asio::awaitable<GuardiaFifo> bloquear();

private:
    std::shared_ptr<detalle::EstadoCerrojo> e_;
};

}  // namespace brinvel
