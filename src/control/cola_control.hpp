// The way in to the "control" thread. Bounded: pointer moves coalesce to the
// last one, and past a small backlog input is dropped (releases have a
// reserve of their own, so a key or button does not stay down for want of
// room). Stopping it (or dropping every sender) ends the session's input at
// once: what is queued is discarded and a text being typed stops between two
// characters.
#pragma once

#include "proto/mensaje.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brinvel {

// Input events waiting for the thread, and the bytes they may take.
inline constexpr size_t MAX_EVENTOS_CONTROL = 256;
inline constexpr size_t MAX_BYTES_CONTROL = 128 * 1024;
// A single text: more than a person types at once. Longer ones are refused.
inline constexpr size_t MAX_TEXTO_CONTROL = 64 * 1024;
// What the queue can hold at most, the reserve for releases included.
inline constexpr size_t COTA_BYTES_CONTROL = MAX_BYTES_CONTROL + 2 * MAX_EVENTOS_CONTROL * sizeof(Mensaje);

namespace detalle {
struct EstadoColaControl {
    std::mutex m;
    std::condition_variable hay;
    std::deque<Mensaje> mensajes;
    size_t bytes = 0;
    size_t emisores = 1;
    std::atomic<bool> detenida{false};
};
}  // namespace detalle

struct OcupacionControl {
    size_t eventos = 0;
    size_t bytes = 0;
};

class EmisorControl {
public:
    EmisorControl() = default;
    EmisorControl(const EmisorControl& o);
    EmisorControl(EmisorControl&& o) noexcept : e_(std::move(o.e_)) {}
    EmisorControl& operator=(EmisorControl o) noexcept {
        std::swap(e_, o.e_);
        return *this;
    }
    ~EmisorControl();

    // Queues one input message; false when it was dropped (stopped, full, or
    // a text over MAX_TEXTO_CONTROL).
    bool enviar(Mensaje m) const;
    // The session ended: nothing more is injected.
    void detener() const;
    OcupacionControl ocupacion_para_pruebas() const;
    explicit operator bool() const { return e_ != nullptr; }

private:
    friend std::pair<EmisorControl, class ReceptorControl> cola_control();
    explicit EmisorControl(std::shared_ptr<detalle::EstadoColaControl> e) : e_(std::move(e)) {}
    std::shared_ptr<detalle::EstadoColaControl> e_;
};

class ReceptorControl {
public:
    ReceptorControl() = default;
    ReceptorControl(ReceptorControl&&) noexcept = default;
    ReceptorControl& operator=(ReceptorControl&&) noexcept = default;
    // The thread is gone: senders' messages are dropped from now on.
    ~ReceptorControl();

    // The next message; nothing when `hasta` came first or the queue stopped
    // (then `detenida` holds).
    std::optional<Mensaje> recibir(std::optional<std::chrono::steady_clock::time_point> hasta);
    // Set once the session's input has ended; read between characters.
    const std::atomic<bool>& detenida() const;

private:
    friend std::pair<EmisorControl, ReceptorControl> cola_control();
    explicit ReceptorControl(std::shared_ptr<detalle::EstadoColaControl> e) : e_(std::move(e)) {}
    std::shared_ptr<detalle::EstadoColaControl> e_;
};

std::pair<EmisorControl, ReceptorControl> cola_control();

}  // namespace brinvel
