// Shared helpers of the endpoint tests: a runtime, keys, endpoints over an
// in-process relay, and running a coroutine with a time limit.
#pragma once

#include "asincronia/runtime.hpp"
#include "nodo/nodo_quic.hpp"
#include "nodo/relevo_memoria.hpp"
#include "servidor_relevo.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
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

// Certificates for a relay server on loopback, made once per test program.
inline const std::filesystem::path& certificados() {
    struct Carpeta {
        std::filesystem::path p;
        Carpeta() {
            char plantilla[] = "/tmp/brinvel-nodo-XXXXXX";
            if (!mkdtemp(plantilla)) std::abort();
            p = plantilla;
            std::string orden = std::string("bash '") + BRINVEL_GUION_CERTIFICADO + "' '" + p.string() + "'";
            if (std::system(orden.c_str()) != 0) std::abort();
        }
        ~Carpeta() { std::filesystem::remove_all(p); }
    };
    static Carpeta c;
    return c.p;
}

// The real relay server on loopback, on free ports.
inline std::unique_ptr<ServidorRelevo> servidor_relevo() {
    OpcionesRelevo o;
    o.escuchar = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
    o.certificado = (certificados() / "servidor.pem").string();
    o.llave = (certificados() / "servidor.key").string();
    o.puerto_stun = 0;
    o.puerto_stun2 = 0;
    o.registrar = false;
    auto s = ServidorRelevo::crear(std::move(o));
    if (!s) {
        ADD_FAILURE() << s.error().mostrar();
        return nullptr;
    }
    (*s)->iniciar();
    return std::move(*s);
}

// Endpoints on this machine, through the in-process relay or the real relay server.
struct Red {
    explicit Red(bool con_servidor = false) {
        if (con_servidor) {
            servidor = servidor_relevo();
            if (servidor)
                dir = DireccionRelevo{"https://127.0.0.1:" + std::to_string(servidor->puerto()), servidor->puerto_stun(),
                                      servidor->puerto_stun2()};
        }
    }
    // Endpoints close before the runtime goes, as the program does at exit.
    ~Red() {
        std::vector<std::future<void>> cierres;
        for (auto& n : nodos) cierres.push_back(asio::co_spawn(rt.ejecutor(), n->cerrar(), asio::use_future));
        for (auto& f : cierres)
            if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) std::abort();
        nodos.clear();
        if (servidor) servidor->detener();
    }

    Runtime rt{4};
    std::shared_ptr<RelevoEnMemoria> relevo = RelevoEnMemoria::crear();
    std::unique_ptr<ServidorRelevo> servidor;
    DireccionRelevo dir{"https://relevo.prueba", 7842, 0};
    std::vector<std::shared_ptr<Nodo>> nodos;

    std::shared_ptr<Nodo> nodo(const Secreto& s, OpcionesNodo op = {}, std::vector<std::string> alpns = {ALPN},
                               TiemposRuta t = {}) {
        Resultado<std::shared_ptr<Nodo>> n = Error("sin relevo");
        if (servidor) {
            op.ca_extra = (certificados() / "ca.pem").string();
            n = Nodo::crear(rt.ejecutor(), s, std::move(alpns), dir, std::move(op));
        } else {
            auto canal = relevo->canal(rt.ejecutor(), llave_de_secreto(s));
            n = crear_nodo_quic(rt.ejecutor(), s, std::move(alpns), canal, dir, std::move(op), t);
        }
        EXPECT_TRUE(n) << (n ? "" : n.error().mostrar());
        if (!n) return nullptr;
        nodos.push_back(*n);
        if (servidor) correr(rt.ejecutor(), (*n)->esperar_en_linea(), std::chrono::seconds(20));
        return *n;
    }
};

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
