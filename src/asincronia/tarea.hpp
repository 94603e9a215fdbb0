// Tasks on the runtime and their handles.
//
// `lanzar` starts a coroutine on its own strand of the executor, so that the
// task's code, its cancellation and the completions of this module's waits
// never run at the same time. `abortar` (from any thread) cancels the task at
// its next suspension point: the awaited operation ends with
// boost::asio::error::operation_aborted, thrown into the coroutine. A `Tarea`
// dropped without `abortar` leaves the task running; a `TareaPropia` aborts it
// when destroyed.
#pragma once

#include "asincronia/espera.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace brinvel {

namespace detalle {
struct EstadoTarea {
    using EsperaFin = Espera<boost::system::error_code>;
    explicit EstadoTarea(boost::asio::any_io_executor ex) : ejecutor(std::move(ex)) {}
    boost::asio::any_io_executor ejecutor;   // the task's strand
    boost::asio::cancellation_signal senal;  // used only on the strand
    std::mutex m;
    bool terminada = false;
    uint64_t siguiente_id = 0;
    struct FinEsperado {
        uint64_t id;
        std::shared_ptr<EsperaFin> espera;
    };
    std::vector<FinEsperado> esperando;
};
}  // namespace detalle

class Tarea {
public:
    Tarea() = default;

    // Cancels the task at its next suspension point; nothing once it has ended.
    void abortar() const;
    bool terminada() const;
    // Waits until the task has ended, however it ended.
    boost::asio::awaitable<void> esperar() const;

private:
    friend Tarea lanzar(boost::asio::any_io_executor, boost::asio::awaitable<void>);
    explicit Tarea(std::shared_ptr<detalle::EstadoTarea> e) : e_(std::move(e)) {}
    std::shared_ptr<detalle::EstadoTarea> e_;
};

Tarea lanzar(boost::asio::any_io_executor ejecutor, boost::asio::awaitable<void> tarea);

// Receives every failure that escapes a task other than its cancellation;
// the task has ended and the process goes on. Until one is installed, the
// failure is written on standard error.
using AvisoFalloTarea = void (*)(std::exception_ptr);
void instalar_aviso_fallo_tarea(AvisoFalloTarea aviso);

// Owns a task and aborts it when destroyed.
class TareaPropia {
public:
    TareaPropia() = default;
    explicit TareaPropia(Tarea t) : t_(std::move(t)) {}
    TareaPropia(TareaPropia&&) noexcept = default;
    TareaPropia& operator=(TareaPropia&& o) noexcept {
        if (this != &o) {
            t_.abortar();
            t_ = std::move(o.t_);
            o.t_ = Tarea();
        }
        return *this;
    }
    TareaPropia(const TareaPropia&) = delete;
    TareaPropia& operator=(const TareaPropia&) = delete;
    ~TareaPropia() { t_.abortar(); }

    void abortar() const { t_.abortar(); }
    bool terminada() const { return t_.terminada(); }
    boost::asio::awaitable<void> esperar() const { return t_.esperar(); }

private:
    Tarea t_;
};

}  // namespace brinvel
