// One-shot channel: one value from one sender to one receiver. The receiver
// learns when the sender was dropped without sending.
#pragma once

#include "asincronia/espera.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace brinvel {

namespace detalle {

template <class T>
struct EstadoUnico {
    using EsperaRecibir = Espera<boost::system::error_code, std::optional<T>>;
    std::mutex m;
    std::optional<T> valor;
    bool emisor_vivo = true;
    bool receptor_vivo = true;
    uint64_t siguiente_id = 0;
    uint64_t id_receptor = 0;
    std::shared_ptr<EsperaRecibir> receptor_esperando;
};

}  // namespace detalle

template <class T>
class ReceptorUnico;

template <class T>
class EmisorUnico {
public:
    EmisorUnico() = default;
    EmisorUnico(EmisorUnico&&) noexcept = default;
    EmisorUnico& operator=(EmisorUnico&& o) noexcept {
        if (this != &o) {
            soltar();
            e_ = std::move(o.e_);
        }
        return *this;
    }
    EmisorUnico(const EmisorUnico&) = delete;
    EmisorUnico& operator=(const EmisorUnico&) = delete;
    ~EmisorUnico() { soltar(); }

    // False when the receiver is gone (the value is dropped) or this sender is empty.
    bool enviar(T v) && {
        auto e = std::move(e_);
        if (!e) return false;
        std::unique_lock l(e->m);
        e->emisor_vivo = false;
        if (!e->receptor_vivo) {
            l.unlock();
            return false;
        }
        if (e->receptor_esperando) {
            auto w = std::move(e->receptor_esperando);
            e->receptor_esperando.reset();
            w->completar({}, std::optional<T>(std::move(v)));
        } else {
            e->valor.emplace(std::move(v));
        }
        return true;
    }

private:
    template <class U>
    friend std::pair<EmisorUnico<U>, ReceptorUnico<U>> una_vez();
    explicit EmisorUnico(std::shared_ptr<detalle::EstadoUnico<T>> e) : e_(std::move(e)) {}

    void soltar() {
        auto e = std::move(e_);  // outlives the lock below
        if (!e) return;
        std::lock_guard l(e->m);
        e->emisor_vivo = false;
        if (e->receptor_esperando) {
            auto w = std::move(e->receptor_esperando);
            e->receptor_esperando.reset();
            w->completar({}, std::nullopt);
        }
    }

    std::shared_ptr<detalle::EstadoUnico<T>> e_;
};

template <class T>
class ReceptorUnico {
public:
    ReceptorUnico() = default;
    ReceptorUnico(ReceptorUnico&&) noexcept = default;
    ReceptorUnico& operator=(ReceptorUnico&& o) noexcept {
        if (this != &o) {
            soltar();
            e_ = std::move(o.e_);
        }
        return *this;
    }
    ReceptorUnico(const ReceptorUnico&) = delete;
    ReceptorUnico& operator=(const ReceptorUnico&) = delete;
    ~ReceptorUnico() { soltar(); }

    // The value, or nullopt when the sender was dropped without sending (or the
    // value was already taken).
    boost::asio::awaitable<std::optional<T>> recibir() {
        auto e = e_;
        if (!e) co_return std::nullopt;
        {
            std::lock_guard l(e->m);
            if (e->valor) co_return tomar(*e);
            if (!e->emisor_vivo) co_return std::nullopt;
        }
        using Estado = detalle::EstadoUnico<T>;
        auto decidir = [&e](std::shared_ptr<typename Estado::EsperaRecibir>& espera,
                            uint64_t id) -> std::optional<std::tuple<std::optional<T>>> {
            if (e->valor) return std::tuple(tomar(*e));
            if (!e->emisor_vivo) return std::tuple(std::optional<T>());
            e->receptor_esperando = std::move(espera);
            e->id_receptor = id;
            return std::nullopt;
        };
        auto quitar = [](Estado& e, uint64_t id) { return sacar_si_es(e.receptor_esperando, e.id_receptor, id); };
        co_return co_await esperar_cancelable<std::optional<T>>(e, decidir, quitar);
    }

private:
    template <class U>
    friend std::pair<EmisorUnico<U>, ReceptorUnico<U>> una_vez();
    explicit ReceptorUnico(std::shared_ptr<detalle::EstadoUnico<T>> e) : e_(std::move(e)) {}

    static std::optional<T> tomar(detalle::EstadoUnico<T>& e) {
        std::optional<T> v = std::move(e.valor);
        e.valor.reset();
        return v;
    }

    void soltar() {
        if (!e_) return;
        std::optional<T> resto;  // destroyed outside the lock
        {
            std::lock_guard l(e_->m);
            e_->receptor_vivo = false;
            resto = tomar(*e_);
        }
        e_.reset();
    }

    std::shared_ptr<detalle::EstadoUnico<T>> e_;
};

template <class T>
std::pair<EmisorUnico<T>, ReceptorUnico<T>> una_vez() {
    auto e = std::make_shared<detalle::EstadoUnico<T>>();
    return {EmisorUnico<T>(e), ReceptorUnico<T>(e)};
}

}  // namespace brinvel
