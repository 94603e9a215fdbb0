// One suspended asynchronous operation of this module (a queue receive, a lock
// wait, a task join…): its completion handler, completed exactly once from any
// thread. Completions are always posted to the handler's executor, never run
// inline, so a sender on a plain thread never runs a coroutine.
//
// Every wait is registered with its execution context; when the context shuts
// down the handlers are destroyed without running, and later completions (a
// detached thread still sending after the runtime has gone) do nothing.
//
// g++ 12 (12.2) destroys some temporaries of a co_await expression twice: a
// lambda or a braced aggregate passed by value to a coroutine (Asio's
// initiate() is one) ends in a double free when it owns anything. So the
// initiations here hold only pointers into the awaiting coroutine's frame,
// which outlives them, and callers of esperar_cancelable name their lambdas
// before co_awaiting it.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

namespace brinvel {
namespace detalle {

class NodoEspera {
public:
    virtual ~NodoEspera() = default;
    // Destroys the handler without running it (the context shut down).
    virtual void descartar() = 0;
};

// The waits pending in one execution context. Shared with the waits, which may
// outlive the context.
struct RegistroEsperas {
    std::mutex m;
    bool cerrado = false;
    std::list<std::shared_ptr<NodoEspera>> nodos;
};

class ServicioEsperas : public boost::asio::execution_context::service {
public:
    using key_type = ServicioEsperas;
    static boost::asio::execution_context::id id;

    explicit ServicioEsperas(boost::asio::execution_context& contexto);
    const std::shared_ptr<RegistroEsperas>& registro() const { return registro_; }

private:
    void shutdown() override;
    std::shared_ptr<RegistroEsperas> registro_;
};

std::shared_ptr<RegistroEsperas> registro_de(const boost::asio::any_io_executor& ex);

// Installs `f` as what cancelling the operation of handler `h` does. `f` must
// find its wait under the owner's lock and complete it only if still pending.
template <class Handler, class F>
void al_cancelar(Handler& h, F f) {
    auto slot = boost::asio::get_associated_cancellation_slot(h);
    if (!slot.is_connected()) return;
    struct Cancelar {
        F f;
        void operator()(boost::asio::cancellation_type_t t) {
            if (t != boost::asio::cancellation_type::none) f();
        }
    };
    slot.template emplace<Cancelar>(Cancelar{std::move(f)});
}

template <class... Args>
class Espera final : public NodoEspera {
public:
    using Manejador = boost::asio::any_completion_handler<void(Args...)>;

    // `al_cancelar` runs if the awaiting operation is cancelled (see al_cancelar).
    template <class Handler, class F>
    static std::shared_ptr<Espera> crear(Handler&& h, F cancelar) {
        boost::asio::any_io_executor ex = boost::asio::get_associated_executor(h);
        auto e = std::shared_ptr<Espera>(new Espera(std::forward<Handler>(h)));
        // Installed on the type-erased handler: wrapping takes over the slot.
        al_cancelar(e->manejador_, std::move(cancelar));
        e->registro_ = registro_de(ex);
        e->trabajo_ = boost::asio::prefer(ex, boost::asio::execution::outstanding_work.tracked);
        std::lock_guard l(e->registro_->m);
        if (!e->registro_->cerrado) {
            e->pos_ = e->registro_->nodos.insert(e->registro_->nodos.end(), e);
            e->enlistada_ = true;
        }
        return e;
    }

    // Completes the operation; false when it had already completed or its
    // context has shut down.
    bool completar(Args... a) {
        std::shared_ptr<NodoEspera> yo;  // released after the lock
        std::lock_guard l(registro_->m);
        if (registro_->cerrado || !enlistada_) return false;
        yo = std::move(*pos_);
        registro_->nodos.erase(pos_);
        enlistada_ = false;
        // Posted under the registry lock so that the context cannot finish
        // shutting down between the check and the post.
        boost::asio::post(trabajo_, Invocar{std::move(manejador_), std::tuple<Args...>(std::move(a)...)});
        trabajo_ = {};
        return true;
    }

    void descartar() override {
        Manejador h = std::move(manejador_);
        trabajo_ = {};
    }

private:
    // Move-only on purpose: any_completion_handler's converting constructor
    // would otherwise make a lambda holding it look copyable.
    struct Invocar {
        Manejador h;
        std::tuple<Args...> a;
        Invocar(Manejador m, std::tuple<Args...> t) : h(std::move(m)), a(std::move(t)) {}
        Invocar(Invocar&&) = default;
        Invocar(const Invocar&) = delete;
        void operator()() {
            boost::asio::get_associated_cancellation_slot(h).clear();
            std::apply([this](auto&&... x) { std::move(h)(std::move(x)...); }, std::move(a));
        }
    };

    // any_completion_handler is only ever move-constructed here: its move
    // assignment recurses without end in this Boost version.
    template <class Handler>
    explicit Espera(Handler&& h) : manejador_(std::forward<Handler>(h)) {}

    std::shared_ptr<RegistroEsperas> registro_;
    std::list<std::shared_ptr<NodoEspera>>::iterator pos_;
    bool enlistada_ = false;
    boost::asio::any_io_executor trabajo_;
    Manejador manejador_;
};

template <class Estado, class Decidir, class Quitar, class... Args>
struct IniciarEspera {
    using EsperaT = Espera<boost::system::error_code, Args...>;
    const std::shared_ptr<Estado>* e;
    Decidir* decidir;
    const Quitar* quitar;

    template <class Handler>
    void operator()(Handler&& h) const {
        std::weak_ptr<Estado> debil = *e;
        std::unique_lock l((*e)->m);
        const uint64_t id = ++(*e)->siguiente_id;
        auto cancelar = [debil, id, quitar = *quitar] {
            auto e = debil.lock();
            if (!e) return;
            std::unique_lock l(e->m);
            auto quitado = quitar(*e, id);  // may own values to destroy outside the lock
            l.unlock();
            if (!quitado) return;
            if constexpr (requires { quitado->espera; })
                quitado->espera->completar(boost::asio::error::operation_aborted, Args{}...);
            else
                quitado->completar(boost::asio::error::operation_aborted, Args{}...);
        };
        auto espera = EsperaT::crear(std::forward<Handler>(h), std::move(cancelar));
        std::optional<std::tuple<Args...>> ahora = (*decidir)(espera, id);
        l.unlock();
        if (ahora) std::apply([&espera](auto&&... a) { espera->completar({}, std::move(a)...); }, std::move(*ahora));
    }
};

}  // namespace detalle

// The cancellable wait every primitive of this module parks its callers with,
// completing with (error_code, Args...). `e` is the primitive's shared state,
// with a mutex `m` and a counter `siguiente_id`. Under `e->m`,
// `decidir(espera, id)` returns the values to complete with at once, or
// nothing after keeping `espera` (a shared_ptr, tagged `id`) to complete later.
// Cancelling runs `quitar(*e, id)` under `e->m`: it takes the kept wait back
// out (null when it already completed), or an entry holding it as `espera`;
// that wait then completes with operation_aborted and default Args.
//
// `e`, `decidir` and `quitar` must be named values of the awaiting coroutine
// (see the g++ 12 note above): `auto d = [&](auto& w, uint64_t id) {...};
// co_await esperar_cancelable<T>(e, d, q);`.
// For `quitar`: the entry tagged `id` taken out of `fila` (entries with `id`
// and `espera`), or nothing when it has already left.
template <class Fila>
std::optional<typename Fila::value_type> sacar_de_fila(Fila& fila, uint64_t id) {
    for (auto it = fila.begin(); it != fila.end(); ++it)
        if (it->id == id) {
            std::optional<typename Fila::value_type> r(std::move(*it));
            fila.erase(it);
            return r;
        }
    return std::nullopt;
}

// For `quitar` with a single parked waiter: the kept wait, while it is still
// the one tagged `id`.
template <class EsperaT>
std::shared_ptr<EsperaT> sacar_si_es(std::shared_ptr<EsperaT>& guardada, uint64_t id_guardada, uint64_t id) {
    if (!guardada || id_guardada != id) return nullptr;
    return std::exchange(guardada, nullptr);
}

template <class... Args, class Estado, class Decidir, class Quitar>
auto esperar_cancelable(const std::shared_ptr<Estado>& e, Decidir& decidir, const Quitar& quitar) {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(boost::system::error_code, Args...)>(
        detalle::IniciarEspera<Estado, Decidir, Quitar, Args...>{&e, &decidir, &quitar}, boost::asio::use_awaitable);
}

}  // namespace brinvel
