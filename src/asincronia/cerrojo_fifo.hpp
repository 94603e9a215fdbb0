// Asynchronous lock granted in arrival order. The guard releases it on
// destruction, handing it straight to the next waiter. A waiter whose coroutine
// is cancelled leaves the line; if the lock was already handed to it, the
// guard travels with the completion and releases it when dropped.
// `reservar` takes a place in line at the moment of the call, for a waiter
// whose task starts later but must come before anyone who asks after it.
#pragma once

#include "asincronia/espera.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace brinvel {

namespace detalle {
struct EstadoCerrojo;
struct EstadoTurno;
}  // namespace detalle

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
        std::shared_ptr<EsperaCerrojo> espera;  // a waiting coroutine, or
        std::shared_ptr<EstadoTurno> turno;     // a reserved place
    };
    std::mutex m;
    bool tomado = false;
    uint64_t siguiente_id = 0;
    std::deque<EnFila> fila;
};

struct EstadoTurno {
    std::mutex m;
    std::optional<GuardiaFifo> listo;                      // granted before anyone awaited it
    std::shared_ptr<EstadoCerrojo::EsperaCerrojo> espera;  // its awaiter, once there is one
    uint64_t siguiente_id = 0;
    uint64_t id_espera = 0;
    bool soltado = false;  // given up: skipped when its turn comes
};
}  // namespace detalle

// A place in line. Dropped (or its wait cancelled) before the lock came, it
// gives the place up; dropped after, it releases the lock.
class TurnoFifo {
public:
    TurnoFifo(TurnoFifo&&) noexcept = default;
    TurnoFifo& operator=(TurnoFifo&&) = delete;
    TurnoFifo(const TurnoFifo&) = delete;
    TurnoFifo& operator=(const TurnoFifo&) = delete;
    ~TurnoFifo();

    // Waits for this place's turn (at once when it has come). Once only.
    boost::asio::awaitable<GuardiaFifo> esperar();

private:
    friend class CerrojoFifo;
    explicit TurnoFifo(std::shared_ptr<detalle::EstadoTurno> t) : t_(std::move(t)) {}
    std::shared_ptr<detalle::EstadoTurno> t_;
};

class CerrojoFifo {
public:
    CerrojoFifo();
    CerrojoFifo(const CerrojoFifo&) = delete;
    CerrojoFifo& operator=(const CerrojoFifo&) = delete;

    boost::asio::awaitable<GuardiaFifo> bloquear();
    TurnoFifo reservar();

private:
    std::shared_ptr<detalle::EstadoCerrojo> e_;
};

}  // namespace brinvel
