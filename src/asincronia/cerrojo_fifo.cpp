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
    if (e->fila.empty()) {
        e->tomado = false;
        return;
    }
    // The lock passes straight to the first in line. Completed outside our
    // mutex: if that completion can no longer run (its context shut down), the
    // guard it carried is destroyed at once and releases again.
    auto siguiente = std::move(e->fila.front());
    e->fila.pop_front();
    l.unlock();
    siguiente.espera->completar({}, GuardiaFifo(e));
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
            e->fila.push_back({id, std::move(espera)});
            return std::nullopt;
        }
        e->tomado = true;
        return std::tuple(GuardiaFifo(e));
    };
    auto quitar = [](Estado& e, uint64_t id) { return sacar_de_fila(e.fila, id); };
    co_return co_await esperar_cancelable<GuardiaFifo>(e, decidir, quitar);
}

}  // namespace brinvel
