// Shared helpers of the endpoint tests: a runtime, keys, endpoints over an
// in-process relay, and running a coroutine with a time limit.
#pragma once

#include "asincronia/runtime.hpp"
#include "dobles/relevo_memoria.hpp"
#include "nodo/nodo_quic.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace brinvel::nodo::prueba {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;

inline const std::string ALPN = "dalvaro/brinvel/1";

inline Secreto secreto_nuevo() {
    if (sodium_init() < 0) std::abort();
    Secreto s;
    randombytes_buf(s.data(), s.size());
    return s;
}

// Runs `a` on `ex` and waits for it; a test stuck past `limite` aborts, since
// the coroutine would outlive what it uses.
template <class T>
T correr(asio::any_io_executor ex, asio::awaitable<T> a, std::chrono::seconds limite = 30s) {
    auto fut = asio::co_spawn(ex, std::move(a), asio::use_future);
    if (fut.wait_for(limite) != std::future_status::ready) {
        ADD_FAILURE() << "la prueba no terminó a tiempo";
        std::fflush(nullptr);
        std::abort();
    }
    return fut.get();
}

inline asio::awaitable<void> dormir(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

// `a` or nothing when `limite` passes first (the operation is cancelled).
template <class T>
asio::awaitable<std::optional<T>> a_tiempo(asio::awaitable<T> a, std::chrono::milliseconds limite) {
    auto r = co_await (std::move(a) || dormir(limite));
    if (r.index() == 0) co_return std::move(std::get<0>(r));
    co_return std::nullopt;
}

// Completes within `limite`: true, or false when it was cancelled.
inline asio::awaitable<bool> a_tiempo(asio::awaitable<void> a, std::chrono::milliseconds limite) {
    auto r = co_await (std::move(a) || dormir(limite));
    co_return r.index() == 0;
}

// ASSERT_* returns from the function; in a coroutine that must be co_return.
#define CO_EXIGIR(c)                              \
    do {                                          \
        if (!(c)) {                               \
            ADD_FAILURE() << "no se cumple: " #c; \
            co_return;                            \
        }                                         \
    } while (0)

inline std::vector<uint8_t> datos_prueba(size_t n, uint8_t semilla = 1) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 31 + semilla + (i >> 12));
    return v;
}

// Dials `b` from `a` and completes `b`'s side; both connections or a failure.
struct ParConectado {
    std::shared_ptr<Conexion> a, b;
};

inline asio::awaitable<ParConectado> conectar(Nodo& a, Nodo& b, std::string alpn = ALPN) {
    auto lado_b = [&]() -> asio::awaitable<std::shared_ptr<Conexion>> {
        auto i = co_await b.aceptar();
        if (!i) co_return nullptr;
        auto c = co_await i->establecer();
        co_return c ? *c : nullptr;
    };
    auto lado_a = [&]() -> asio::awaitable<std::shared_ptr<Conexion>> {
        // Named, not braced: g++ 12 destroys braced temporaries of a co_await twice.
        DireccionNodo destino{b.llave_publica(), std::nullopt};
        auto c = co_await a.marcar(destino, alpn);
        EXPECT_TRUE(c) << (c ? "" : c.error().mostrar());
        co_return c ? *c : nullptr;
    };
    auto [ca, cb] = co_await (lado_a() && lado_b());
    co_return ParConectado{ca, cb};
}

}  // namespace brinvel::nodo::prueba
