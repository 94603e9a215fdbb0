// Callers parked on a strand: an asynchronous operation whose completion is
// decided by code running on that strand. Cancellation (asio per-operation
// cancellation) is carried to the strand, so the state the strand owns is
// never touched from elsewhere. The waits of espera.hpp are for state under a
// mutex, shared with plain threads; this one is for state owned by a strand.
//
// g++ 12: as for every wait here (espera.hpp), a coroutine names the lambda it
// gives en_hebra before co_awaiting the call.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <functional>
#include <memory>
#include <utility>
#include <variant>

namespace brinvel {

using Hebra = boost::asio::strand<boost::asio::any_io_executor>;

// One parked caller. Created off the strand, then touched only on it.
template <class T>
class Pendiente {
public:
    using Firma = void(boost::system::error_code, T);
    using Manejador = boost::asio::any_completion_handler<Firma>;

    static std::shared_ptr<Pendiente> crear(Manejador h, const Hebra& hebra) {
        auto p = std::shared_ptr<Pendiente>(new Pendiente(std::move(h), hebra));
        auto slot = boost::asio::get_associated_cancellation_slot(p->manejador_);
        if (slot.is_connected()) {
            std::weak_ptr<Pendiente> w = p;
            slot.assign([w, hebra](boost::asio::cancellation_type) {
                boost::asio::post(hebra, [w] {
                    if (auto q = w.lock()) q->cancelar();
                });
            });
        }
        return p;
    }

    ~Pendiente() {
        if (!hecho_) terminar(boost::asio::error::operation_aborted, T{});
    }

    Pendiente(const Pendiente&) = delete;
    Pendiente& operator=(const Pendiente&) = delete;

    bool hecho() const { return hecho_; }

    // Runs on the strand when the caller gives up, before it is told.
    void al_cancelar(std::function<void()> f) { al_cancelar_ = std::move(f); }

    void completar(T valor) {
        if (!hecho_) terminar({}, std::move(valor));
    }

    void cancelar() {
        if (hecho_) return;
        hecho_ = true;
        if (auto f = std::exchange(al_cancelar_, {})) f();
        terminar(boost::asio::error::operation_aborted, T{});
    }

private:
    Pendiente(Manejador h, const Hebra& hebra)
        : manejador_(std::move(h)),
          base_(hebra.get_inner_executor()),
          trabajo_(boost::asio::prefer(boost::asio::get_associated_executor(manejador_, base_),
                                       boost::asio::execution::outstanding_work.tracked)) {}

    // The completion, run on the caller's own executor.
    struct Entrega {
        Manejador h;
        boost::system::error_code ec;
        T v;
        boost::asio::any_completion_executor ex;

        using executor_type = boost::asio::any_completion_executor;
        executor_type get_executor() const noexcept { return ex; }

        void operator()() {
            auto slot = boost::asio::get_associated_cancellation_slot(h);
            if (slot.is_connected()) slot.clear();
            std::move(h)(ec, std::move(v));
        }
    };

    void terminar(boost::system::error_code ec, T valor) {
        hecho_ = true;
        al_cancelar_ = {};
        // Posted, never run inline: the caller must not resume inside the
        // strand's own call stack.
        boost::asio::post(base_, Entrega{std::move(manejador_), ec, std::move(valor), std::move(trabajo_)});
    }

    Manejador manejador_;
    boost::asio::any_io_executor base_;
    boost::asio::any_completion_executor trabajo_;
    std::function<void()> al_cancelar_;
    bool hecho_ = false;
};

// Starts an operation whose body `f(std::shared_ptr<Pendiente<T>>)` runs on
// the strand and completes the caller now or later.
template <class T, class F>
boost::asio::awaitable<T> en_hebra(const Hebra& hebra, F f) {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, typename Pendiente<T>::Firma>(
        [hebra](auto h, F f) {
            auto p = Pendiente<T>::crear(std::move(h), hebra);
            boost::asio::post(hebra, [p, f = std::move(f)]() mutable {
                if (!p->hecho()) f(p);
            });
        },
        boost::asio::use_awaitable, std::move(f));
}

}  // namespace brinvel
