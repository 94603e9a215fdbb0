// Shared by the endpoint benchmarks: one runtime, the relay server on
// loopback with a certificate made for the run, endpoints on it, and dialling.
#pragma once

#include "asincronia/runtime.hpp"
#include "nodo/nodo.hpp"
#include "servidor_relevo.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>

namespace brinvel::banco {

using namespace brinvel::nodo;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;

inline const std::string ALPN = "dalvaro/brinvel/1";

template <class T>
inline T correr(asio::any_io_executor ex, asio::awaitable<T> a) {
    auto f = asio::co_spawn(ex, std::move(a), asio::use_future);
    if (f.wait_for(120s) != std::future_status::ready) std::abort();
    return f.get();
}

inline Secreto secreto_nuevo() {
    if (sodium_init() < 0) std::abort();
    Secreto s;
    randombytes_buf(s.data(), s.size());
    return s;
}

inline Runtime& rt() {
    static Runtime r(4);
    return r;
}

// The relay server on loopback, with a certificate made for this run.
struct Servidor {
    std::filesystem::path certs;
    std::unique_ptr<ServidorRelevo> s;
    DireccionRelevo dir;
    Servidor() {
        char plantilla[] = "/tmp/brinvel-bench-XXXXXX";
        if (!mkdtemp(plantilla)) std::abort();
        certs = plantilla;
        std::string orden = std::string("bash '") + BRINVEL_GUION_CERTIFICADO + "' '" + certs.string() + "'";
        if (std::system(orden.c_str()) != 0) std::abort();
        OpcionesRelevo o;
        o.escuchar = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
        o.certificado = (certs / "servidor.pem").string();
        o.llave = (certs / "servidor.key").string();
        o.puerto_stun = 0;
        o.puerto_stun2 = 0;
        o.registrar = false;
        auto r = ServidorRelevo::crear(o);
        if (!r) std::abort();
        s = std::move(*r);
        s->iniciar();
        dir = DireccionRelevo{"https://127.0.0.1:" + std::to_string(s->puerto()), s->puerto_stun(), s->puerto_stun2()};
    }
    ~Servidor() {
        s->detener();
        std::filesystem::remove_all(certs);
    }
};

inline Servidor& servidor() {
    static Servidor s;
    return s;
}

inline std::shared_ptr<Nodo> nodo_con_servidor(bool solo_relevo) {
    OpcionesNodo o;
    o.solo_relevo = solo_relevo;
    o.ca_extra = (servidor().certs / "ca.pem").string();
    auto n = Nodo::crear(rt().ejecutor(), secreto_nuevo(), {ALPN}, servidor().dir, o);
    if (!n) std::abort();
    correr(rt().ejecutor(), (*n)->esperar_en_linea());
    return *n;
}

inline asio::awaitable<std::pair<std::shared_ptr<Conexion>, std::shared_ptr<Conexion>>> conectar(Nodo& a, Nodo& b) {
    auto lado_b = [&]() -> asio::awaitable<std::shared_ptr<Conexion>> {
        auto i = co_await b.aceptar();
        auto c = co_await i->establecer();
        co_return c ? *c : nullptr;
    };
    auto lado_a = [&]() -> asio::awaitable<std::shared_ptr<Conexion>> {
        DireccionNodo d{b.llave_publica(), std::nullopt};
        auto c = co_await a.marcar(d, ALPN);
        co_return c ? *c : nullptr;
    };
    auto [x, y] = co_await (lado_a() && lado_b());
    co_return std::make_pair(x, y);
}

inline asio::awaitable<void> dormir(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

inline asio::awaitable<bool> esperar_directo(Conexion& c) {
    for (int i = 0; i < 400; ++i) {
        auto cam = c.caminos();
        if (cam.elegido && cam.elegido->directo) co_return true;
        co_await dormir(10ms);
    }
    co_return false;
}

}  // namespace brinvel::banco
