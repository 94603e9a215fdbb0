#include "asincronia/tarea.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <cstdio>
#include <exception>

namespace brinvel {

namespace {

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
    std::vector<std::pair<uint64_t, std::shared_ptr<detalle::EstadoTarea::EsperaFin>>> esperando;
    {
        std::lock_guard l(e.m);
        e.terminada = true;
        esperando.swap(e.esperando);
    }
    for (auto& [id, espera] : esperando) espera->completar({});
    // Nobody reads a task's outcome; an unexpected failure leaves one line.
    if (p && !es_cancelacion(p)) {
        try {
            std::rethrow_exception(p);
        } catch (const std::exception& x) {
            std::fprintf(stderr, "tarea: %s\n", x.what());
        } catch (...) {
            std::fprintf(stderr, "tarea: error desconocido\n");
        }
    }
}

}  // namespace

Tarea lanzar(boost::asio::any_io_executor ejecutor, boost::asio::awaitable<void> tarea) {
    auto e = std::make_shared<detalle::EstadoTarea>(boost::asio::make_strand(ejecutor));
    boost::asio::co_spawn(e->ejecutor, std::move(tarea),
                          boost::asio::bind_cancellation_slot(
                              e->senal.slot(), [e](std::exception_ptr p) {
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
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(boost::system::error_code)>(
        [&e](auto h) {
            std::weak_ptr<detalle::EstadoTarea> debil = e;
            std::lock_guard l(e->m);
            uint64_t id = ++e->siguiente_id;
            auto cancelar = [debil, id] {
                auto e = debil.lock();
                if (!e) return;
                std::lock_guard l(e->m);
                for (auto it = e->esperando.begin(); it != e->esperando.end(); ++it)
                    if (it->first == id) {
                        auto espera = std::move(it->second);
                        e->esperando.erase(it);
                        espera->completar(boost::asio::error::operation_aborted);
                        return;
                    }
            };
            auto espera = detalle::EstadoTarea::EsperaFin::crear(std::move(h), std::move(cancelar));
            if (e->terminada)
                espera->completar({});
            else
                e->esperando.emplace_back(id, std::move(espera));
        },
        boost::asio::use_awaitable);
}

}  // namespace brinvel
