// Multi-producer, single-consumer queues between tasks and threads.
//
// `cola<T>()` makes an unbounded queue: `enviar` never blocks and works from
// any thread. `cola<T>(n)` makes one that holds at most n values; there
// `enviar` fails when full, `enviar_bloqueando` (plain threads) and, for
// tests, `enviar_esperando_para_pruebas` (tasks) wait for room. The queue counts as closed for the receiver
// when every sender is gone and nothing is left; it is closed for senders when
// the receiver is gone or called `cerrar`, and sending then fails quietly.
// Values still queued when the receiver closes can still be received.
#pragma once

#include "asincronia/espera.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brinvel {

namespace detalle {

template <class T>
struct EstadoCola {
    using EsperaRecibir = Espera<boost::system::error_code, std::optional<T>>;
    using EsperaEnviar = Espera<boost::system::error_code, bool>;
    struct EmisorEsperando {
        uint64_t id;
        T valor;
        std::shared_ptr<EsperaEnviar> espera;
    };

    explicit EstadoCola(size_t c) : capacidad(c) {}

    std::mutex m;
    std::deque<T> valores;
    const size_t capacidad;  // 0: unbounded
    size_t emisores = 1;
    bool receptor_vivo = true;
    bool cerrada = false;
    uint64_t siguiente_id = 0;
    uint64_t id_receptor = 0;
    std::shared_ptr<EsperaRecibir> receptor_esperando;
    std::deque<EmisorEsperando> emisores_esperando;
    std::condition_variable hay_valor;
    std::condition_variable hay_sitio;

    bool lleno() const { return capacidad != 0 && valores.size() >= capacidad; }
    bool admite() const { return receptor_vivo && !cerrada; }
    bool agotada() const { return valores.empty() && (emisores == 0 || cerrada); }

    // With the lock held and room available: hands `v` to a waiting receiver or queues it.
    void entregar(T v) {
        if (receptor_esperando) {
            auto e = std::move(receptor_esperando);
            receptor_esperando.reset();
            e->completar({}, std::optional<T>(std::move(v)));
        } else {
            valores.push_back(std::move(v));
            hay_valor.notify_one();
        }
    }

    // With the lock held: takes the next value and lets one waiting sender in.
    std::optional<T> tomar() {
        if (valores.empty()) return std::nullopt;
        std::optional<T> v(std::move(valores.front()));
        valores.pop_front();
        if (!emisores_esperando.empty() && !lleno()) {
            auto w = std::move(emisores_esperando.front());
            emisores_esperando.pop_front();
            valores.push_back(std::move(w.valor));
            w.espera->completar({}, true);
        }
        if (capacidad != 0) hay_sitio.notify_one();
        return v;
    }

    // With the lock held: fails every waiting sender (the queue closed).
    std::deque<EmisorEsperando> rechazar_emisores() {
        auto esperando = std::move(emisores_esperando);
        emisores_esperando.clear();
        for (auto& w : esperando) w.espera->completar({}, false);
        hay_sitio.notify_all();
        return esperando;  // their values are destroyed by the caller, outside the lock
    }
};

}  // namespace detalle

template <class T>
class ReceptorCola;

template <class T>
class EmisorCola {
public:
    EmisorCola() = default;
    EmisorCola(const EmisorCola& o) : e_(o.e_) {
        if (e_) {
            std::lock_guard l(e_->m);
            ++e_->emisores;
        }
    }
    EmisorCola(EmisorCola&& o) noexcept = default;
    EmisorCola& operator=(EmisorCola o) noexcept {
        std::swap(e_, o.e_);
        return *this;
    }
    ~EmisorCola() { soltar(); }

    // Queues `v` without waiting. False when the receiver is gone, the queue was
    // closed, or a bounded queue is full.
    bool enviar(T v) const {
        if (!e_) return false;
        std::lock_guard l(e_->m);
        if (!e_->admite() || e_->lleno()) return false;
        e_->entregar(std::move(v));
        return true;
    }

    // Waits for room in a bounded queue. False when the queue closes first.
    boost::asio::awaitable<bool> enviar_esperando_para_pruebas(T v) const {
        auto e = e_;
        if (!e) co_return false;
        {
            std::lock_guard l(e->m);
            if (!e->admite()) co_return false;
            if (!e->lleno() && e->emisores_esperando.empty()) {
                e->entregar(std::move(v));
                co_return true;
            }
        }
        using Estado = detalle::EstadoCola<T>;
        auto decidir = [&e, &v](std::shared_ptr<typename Estado::EsperaEnviar>& espera,
                                uint64_t id) -> std::optional<std::tuple<bool>> {
            if (!e->admite()) return std::tuple(false);
            if (!e->lleno() && e->emisores_esperando.empty()) {
                e->entregar(std::move(v));
                return std::tuple(true);
            }
            e->emisores_esperando.push_back({id, std::move(v), std::move(espera)});
            return std::nullopt;
        };
        // The taken entry carries the unsent value, destroyed outside the lock.
        auto quitar = [](Estado& e, uint64_t id) { return sacar_de_fila(e.emisores_esperando, id); };
        co_return co_await esperar_cancelable<bool>(e, decidir, quitar);
    }

    // Blocks a plain thread until there is room. False when the queue closes first.
    bool enviar_bloqueando(T v) const {
        if (!e_) return false;
        std::unique_lock l(e_->m);
        e_->hay_sitio.wait(l, [&] { return !e_->admite() || !e_->lleno(); });
        if (!e_->admite()) return false;
        e_->entregar(std::move(v));
        return true;
    }

private:
    template <class U>
    friend std::pair<EmisorCola<U>, ReceptorCola<U>> cola(size_t);
    explicit EmisorCola(std::shared_ptr<detalle::EstadoCola<T>> e) : e_(std::move(e)) {}

    void soltar() {
        auto e = std::move(e_);  // outlives the lock below
        if (!e) return;
        std::lock_guard l(e->m);
        if (--e->emisores == 0) {
            if (e->receptor_esperando && e->valores.empty()) {
                auto w = std::move(e->receptor_esperando);
                e->receptor_esperando.reset();
                w->completar({}, std::nullopt);
            }
            e->hay_valor.notify_all();
        }
    }

    std::shared_ptr<detalle::EstadoCola<T>> e_;
};

template <class T>
class ReceptorCola {
public:
    ReceptorCola() = default;
    ReceptorCola(ReceptorCola&& o) noexcept = default;
    ReceptorCola& operator=(ReceptorCola&& o) noexcept {
        if (this != &o) {
            soltar();
            e_ = std::move(o.e_);
        }
        return *this;
    }
    ReceptorCola(const ReceptorCola&) = delete;
    ReceptorCola& operator=(const ReceptorCola&) = delete;
    ~ReceptorCola() { soltar(); }

    // The next value; nullopt once the queue is closed and empty. One call at a time.
    boost::asio::awaitable<std::optional<T>> recibir() {
        auto e = e_;
        if (!e) co_return std::nullopt;
        {
            std::lock_guard l(e->m);
            if (auto v = e->tomar()) co_return v;
            if (e->agotada()) co_return std::nullopt;
        }
        using Estado = detalle::EstadoCola<T>;
        auto decidir = [&e](std::shared_ptr<typename Estado::EsperaRecibir>& espera,
                            uint64_t id) -> std::optional<std::tuple<std::optional<T>>> {
            if (auto v = e->tomar()) return std::tuple(std::move(v));
            if (e->agotada()) return std::tuple(std::optional<T>());
            e->receptor_esperando = std::move(espera);
            e->id_receptor = id;
            return std::nullopt;
        };
        auto quitar = [](Estado& e, uint64_t id) { return sacar_si_es(e.receptor_esperando, e.id_receptor, id); };
        co_return co_await esperar_cancelable<std::optional<T>>(e, decidir, quitar);
    }

    std::optional<T> intentar_recibir() {
        if (!e_) return std::nullopt;
        std::lock_guard l(e_->m);
        return e_->tomar();
    }

    // For plain threads: blocks until a value arrives or the queue is closed and empty.
    std::optional<T> recibir_bloqueando() {
        if (!e_) return std::nullopt;
        std::unique_lock l(e_->m);
        e_->hay_valor.wait(l, [&] { return !e_->valores.empty() || e_->agotada(); });
        return e_->tomar();
    }

    // As recibir_bloqueando, giving up at `limite`.
    std::optional<T> recibir_bloqueando_hasta(std::chrono::steady_clock::time_point limite) {
        if (!e_) return std::nullopt;
        std::unique_lock l(e_->m);
        e_->hay_valor.wait_until(l, limite, [&] { return !e_->valores.empty() || e_->agotada(); });
        return e_->tomar();
    }

    // True once nothing is queued and nothing more can come (tells a closed
    // queue from a timed-out wait).
    bool agotada() const {
        if (!e_) return true;
        std::lock_guard l(e_->m);
        return e_->agotada();
    }

    // Closes the queue from this side: later sends fail; what is queued stays receivable.
    void cerrar() {
        if (!e_) return;
        std::deque<typename detalle::EstadoCola<T>::EmisorEsperando> rechazados;
        std::lock_guard l(e_->m);
        e_->cerrada = true;
        rechazados = e_->rechazar_emisores();
        if (e_->receptor_esperando && e_->valores.empty()) {
            auto w = std::move(e_->receptor_esperando);
            e_->receptor_esperando.reset();
            w->completar({}, std::nullopt);
        }
        e_->hay_valor.notify_all();
    }

private:
    template <class U>
    friend std::pair<EmisorCola<U>, ReceptorCola<U>> cola(size_t);
    explicit ReceptorCola(std::shared_ptr<detalle::EstadoCola<T>> e) : e_(std::move(e)) {}

    void soltar() {
        if (!e_) return;
        std::deque<T> restos;  // destroyed outside the lock
        std::deque<typename detalle::EstadoCola<T>::EmisorEsperando> rechazados;
        {
            std::lock_guard l(e_->m);
            e_->receptor_vivo = false;
            restos.swap(e_->valores);
            rechazados = e_->rechazar_emisores();
        }
        e_.reset();
    }

    std::shared_ptr<detalle::EstadoCola<T>> e_;
};

template <class T>
std::pair<EmisorCola<T>, ReceptorCola<T>> cola(size_t capacidad = 0) {
    auto e = std::make_shared<detalle::EstadoCola<T>>(capacidad);
    return {EmisorCola<T>(e), ReceptorCola<T>(e)};
}

}  // namespace brinvel
