#include "asincronia/cerrojo_fifo.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brinvel {

GuardiaFifo& GuardiaFifo::operator=(GuardiaFifo&& o) noexcept {
    if (this != &o) {
        liberar();
        e_ = std::move(o.e_);
    }
    return *this;
}

void GuardiaFifo::liberar() {
    auto e = std::move(e_);
    if (!e) return;
    std::unique_lock l(e->m);
    for (;;) {
        if (e->fila.empty()) {
            e->tomado = false;
            return;
        }
        // The lock passes straight to the first in line. Completed outside our
        // mutex: if that completion can no longer run (its context shut down),
        // the guard it carried is destroyed at once and releases again.
        auto siguiente = std::move(e->fila.front());
        e->fila.pop_front();
        if (siguiente.espera) {
            l.unlock();
            siguiente.espera->completar({}, GuardiaFifo(e));
            return;
        }
        auto& t = *siguiente.turno;
        std::unique_lock lt(t.m);
        if (t.soltado) continue;
        if (t.espera) {
            auto w = std::move(t.espera);
            lt.unlock();
            l.unlock();
            w->completar({}, GuardiaFifo(e));
            return;
        }
        t.listo.emplace(GuardiaFifo(e));  // kept until the reserved place is awaited
        return;
    }
}

TurnoFifo::~TurnoFifo() {
    if (!t_) return;
    std::optional<GuardiaFifo> listo;  // released after the lock
    std::lock_guard l(t_->m);
    t_->soltado = true;
    listo = std::move(t_->listo);
    t_->listo.reset();
}

boost::asio::awaitable<GuardiaFifo> TurnoFifo::esperar() {
    auto t = t_;
    {
        std::lock_guard l(t->m);
        if (t->listo) {
            GuardiaFifo g = std::move(*t->listo);
            t->listo.reset();
            co_return g;
        }
    }
    co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                   void(boost::system::error_code, GuardiaFifo)>(
        [&t](auto h) {
            std::weak_ptr<detalle::EstadoTurno> debil = t;
            std::unique_lock l(t->m);
            uint64_t id = ++t->siguiente_id;
            auto cancelar = [debil, id] {
                auto t = debil.lock();
                if (!t) return;
                std::lock_guard l(t->m);
                if (!t->espera || t->id_espera != id) return;
                auto w = std::move(t->espera);
                t->soltado = true;
                w->completar(boost::asio::error::operation_aborted, GuardiaFifo());
            };
            auto espera = detalle::EstadoCerrojo::EsperaCerrojo::crear(std::move(h), std::move(cancelar));
            if (t->listo) {
                GuardiaFifo g = std::move(*t->listo);
                t->listo.reset();
                l.unlock();
                espera->completar({}, std::move(g));
                return;
            }
            t->espera = std::move(espera);
            t->id_espera = id;
        },
        boost::asio::use_awaitable);
}

TurnoFifo CerrojoFifo::reservar() {
    auto t = std::make_shared<detalle::EstadoTurno>();
    std::lock_guard l(e_->m);
    if (!e_->tomado) {
        e_->tomado = true;
        t->listo.emplace(GuardiaFifo(e_));
    } else {
        e_->fila.push_back({++e_->siguiente_id, nullptr, t});
    }
    return TurnoFifo(t);
}

CerrojoFifo::CerrojoFifo() : e_(std::make_shared<detalle::EstadoCerrojo>()) {}

boost::asio::awaitable<GuardiaFifo> CerrojoFifo::bloquear() {
    auto e = e_;
    {
        std::lock_guard l(e->m);
        if (!e->tomado) {
            e->tomado = true;
            co_return GuardiaFifo(e);
        }
    }
    using Estado = detalle::EstadoCerrojo;
    // Completed after the lock is let go: a guard whose completion can no
    // longer run is destroyed at once and releases again.
    auto decidir = [&e](std::shared_ptr<Estado::EsperaCerrojo>& espera,
                        uint64_t id) -> std::optional<std::tuple<GuardiaFifo>> {
        if (e->tomado) {
            e->fila.push_back({id, std::move(espera), nullptr});
            return std::nullopt;
        }
        e->tomado = true;
        return std::tuple(GuardiaFifo(e));
    };
    auto quitar = [](Estado& e, uint64_t id) { return sacar_de_fila(e.fila, id); };
    co_return co_await esperar_cancelable<GuardiaFifo>(e, decidir, quitar);
}

}  // namespace brinvel
