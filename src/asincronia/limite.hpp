// Time limits and "first of two" waits for coroutines.
//
// con_limite(d, op): the value of `op`, or nullopt when `d` passed first (then
// `op` is cancelled). A value that `op` produced while its cancellation was on
// its way is still returned, never lost. With awaitable<void> the result is a
// bool: true when `op` finished in time.
//
// primero_de(a, b): the outcome of whichever finishes first, success or
// failure; the other is cancelled and waited for, and anything it produced is
// dropped. Use it where the loser's value does not matter (an answer or the
// end of the connection).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace brinvel {

namespace detalle {

template <class T>
using Resultado_ = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// The results of a parallel group must be default-constructible.
template <class T>
boost::asio::awaitable<std::optional<Resultado_<T>>> envolver_todo(boost::asio::awaitable<T> a) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(a);
        co_return std::optional<std::monostate>(std::monostate{});
    } else {
        co_return std::optional<T>(co_await std::move(a));
    }
}

}  // namespace detalle

template <class T, class Rep, class Period>
auto con_limite(std::chrono::duration<Rep, Period> duracion, boost::asio::awaitable<T> op)
    -> boost::asio::awaitable<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>> {
    namespace asio = boost::asio;
    auto ex = co_await asio::this_coro::executor;
    asio::steady_timer reloj(ex, duracion);
    auto [orden, fallo, valor, error_reloj] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, detalle::envolver_todo(std::move(op)), asio::deferred), reloj.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (!fallo) {
        if constexpr (std::is_void_v<T>)
            co_return true;
        else
            co_return std::move(*valor);
    }
    // The limit passed first: `op` failed only because it was cancelled.
    if (orden[0] == 1 && !error_reloj) {
        if constexpr (std::is_void_v<T>)
            co_return false;
        else
            co_return std::nullopt;
    }
    std::rethrow_exception(fallo);
}

template <class A, class B>
auto primero_de(boost::asio::awaitable<A> a, boost::asio::awaitable<B> b)
    -> boost::asio::awaitable<std::variant<detalle::Resultado_<A>, detalle::Resultado_<B>>> {
    namespace asio = boost::asio;
    using Variante = std::variant<detalle::Resultado_<A>, detalle::Resultado_<B>>;
    auto ex = co_await asio::this_coro::executor;
    auto [orden, fallo_a, valor_a, fallo_b, valor_b] =
        co_await asio::experimental::make_parallel_group(
            asio::co_spawn(ex, detalle::envolver_todo(std::move(a)), asio::deferred),
            asio::co_spawn(ex, detalle::envolver_todo(std::move(b)), asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    if (orden[0] == 0) {
        if (fallo_a) std::rethrow_exception(fallo_a);
        co_return Variante(std::in_place_index<0>, std::move(*valor_a));
    }
    if (fallo_b) std::rethrow_exception(fallo_b);
    co_return Variante(std::in_place_index<1>, std::move(*valor_b));
}

}  // namespace brinvel
