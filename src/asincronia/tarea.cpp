#include "asincronia/tarea.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <atomic>
#include <cstdio>
#include <exception>

namespace brinvel {

namespace {

void aviso_en_stderr(std::exception_ptr p) {
    try {
        std::rethrow_exception(p);
    } catch (const std::exception& x) {
        std::fprintf(stderr, "tarea: %s\n", x.what());
    } catch (...) {
        std::fprintf(stderr, "tarea: error desconocido\n");
    }
}

std::atomic<AvisoFalloTarea> AVISO_FALLO{aviso_en_stderr};

bool es_cancelacion(std::exception_ptr p) {
    try {
        std::rethrow_exception(p);
    } catch (const boost::system::system_error& e) {
        return e.code() == boost::asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

void terminar(detalle::EstadoTarea& e, std::exception_ptr p) {
    std::vector<detalle::EstadoTarea::FinEsperado> esperando;
    {
        std::lock_guard l(e.m);
        e.terminada = true;
        esperando.swap(e.esperando);
    }
    for (auto& w : esperando) w.espera->completar({});
    // Nobody reads a task's outcome: an unexpected failure goes where panics go.
    if (p && !es_cancelacion(p)) AVISO_FALLO.load()(p);
}

}  // namespace

void instalar_aviso_fallo_tarea(AvisoFalloTarea aviso) { AVISO_FALLO.store(aviso ? aviso : aviso_en_stderr); }

Tarea lanzar(boost::asio::any_io_executor ejecutor, boost::asio::awaitable<void> tarea) {
    auto e = std::make_shared<detalle::EstadoTarea>(boost::asio::make_strand(ejecutor));
    boost::asio::co_spawn(e->ejecutor, std::move(tarea),
                          boost::asio::bind_cancellation_slot(e->senal.slot(), [e](std::exception_ptr p) {
                              terminar(*e, p);
                              // This runs inside the finishing coroutine, whose cancellation
                              // state lives in `senal`: keep it until the coroutine is gone.
                              boost::asio::post(e->ejecutor, [e] {});
                          }));
    return Tarea(e);
}

void Tarea::abortar() const {
    if (!e_) return;
    boost::asio::post(e_->ejecutor, [e = e_] {
        bool fin;
        {
            std::lock_guard l(e->m);
            fin = e->terminada;
        }
        if (!fin) e->senal.emit(boost::asio::cancellation_type::terminal);
    });
}

bool Tarea::terminada() const {
    if (!e_) return true;
    std::lock_guard l(e_->m);
    return e_->terminada;
}

boost::asio::awaitable<void> Tarea::esperar() const {
    auto e = e_;
    if (!e) co_return;
    {
        std::lock_guard l(e->m);
        if (e->terminada) co_return;
    }
    using Estado = detalle::EstadoTarea;
    auto decidir = [&e](std::shared_ptr<Estado::EsperaFin>& espera, uint64_t id) -> std::optional<std::tuple<>> {
        if (e->terminada) return std::tuple<>();
        e->esperando.push_back({id, std::move(espera)});
        return std::nullopt;
    };
    auto quitar = [](Estado& e, uint64_t id) { return sacar_de_fila(e.esperando, id); };
    co_await esperar_cancelable<>(e, decidir, quitar);
}

}  // namespace brinvel
