// Runs blocking work (files, shell commands, decoding) on the runtime's
// blocking pool and resumes the awaiting coroutine on its own executor.
// Exceptions of the work propagate to the awaiter. A job that the pool drops
// without running (the pool stopped) fails with operation_aborted; so does the
// wait when the awaiting coroutine is cancelled (the job then runs on and its
// result is dropped).
//
// With g++ 12, a lambda that captures by value, or a braced aggregate, written
// inside an expression that also holds co_await is destroyed twice. Name it
// first:  auto trabajo = [datos] {...};  co_await ejecutar_bloqueante(rt, std::move(trabajo));
#pragma once

#include "asincronia/espera.hpp"
#include "asincronia/runtime.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace brinvel {

namespace detalle {

inline std::exception_ptr abortado() {
    return std::make_exception_ptr(boost::system::system_error(boost::asio::error::operation_aborted));
}

// Completes the wait with operation_aborted if the job is destroyed unrun.
template <class Esp>
struct GarantiaTrabajo {
    std::shared_ptr<Esp> espera;
    explicit GarantiaTrabajo(std::shared_ptr<Esp> e) : espera(std::move(e)) {}
    GarantiaTrabajo(const GarantiaTrabajo&) = delete;
    GarantiaTrabajo& operator=(const GarantiaTrabajo&) = delete;
    ~GarantiaTrabajo() {
        if (espera) espera->completar(abortado(), {});
    }
};

template <class F>
auto ejecutar_en_pool(PoolBloqueante& pool, std::shared_ptr<F> trabajo)
    -> boost::asio::awaitable<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    using Valor = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    using Esp = detalle::Espera<std::exception_ptr, std::optional<Valor>>;
    auto valor = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                      void(std::exception_ptr, std::optional<Valor>)>(
        [&pool, &trabajo](auto h) {
            auto esperando = std::make_shared<std::weak_ptr<Esp>>();
            auto cancelar = [esperando] {
                if (auto e = esperando->lock()) e->completar(detalle::abortado(), std::nullopt);
            };
            auto espera = Esp::crear(std::move(h), std::move(cancelar));
            *esperando = espera;
            auto garantia = std::make_shared<detalle::GarantiaTrabajo<Esp>>(espera);
            pool.ejecutar([trabajo, garantia] {
                auto e = std::move(garantia->espera);
                try {
                    if constexpr (std::is_void_v<R>) {
                        (*trabajo)();
                        e->completar(nullptr, std::optional<Valor>(std::monostate{}));
                    } else {
                        e->completar(nullptr, std::optional<Valor>((*trabajo)()));
                    }
                } catch (...) {
                    e->completar(std::current_exception(), std::nullopt);
                }
            });
        },
        boost::asio::use_awaitable);
    if constexpr (!std::is_void_v<R>) co_return std::move(*valor);
}
}  // namespace detalle

template <class F>
auto ejecutar_bloqueante(PoolBloqueante& pool, F f) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
    return detalle::ejecutar_en_pool(pool, std::make_shared<F>(std::move(f)));
}

template <class F>
auto ejecutar_bloqueante(Runtime& runtime, F f) -> boost::asio::awaitable<std::invoke_result_t<F&>> {
    return ejecutar_bloqueante(runtime.bloqueante(), std::move(f));
}

}  // namespace brinvel
