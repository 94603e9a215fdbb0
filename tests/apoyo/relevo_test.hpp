// The relay server in-process on loopback with its test certificates, a
// client for it, and raw TLS connections that speak the frames by hand:
// the fixture of the relay tests.
#pragma once

#include "apoyo/conexiones_calladas.hpp"
#include "asincronia/runtime.hpp"
#include "nodo/relevo_cliente.hpp"
#include "proto/relevo_protocolo.hpp"
#include "proto/stun.hpp"
#include "servidor_relevo.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

using namespace brinvel;
using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::ip::tcp;
using asio::ip::udp;
using boost::system::error_code;

constexpr auto USAR = asio::as_tuple(asio::use_awaitable);

std::filesystem::path CERTIFICADOS;

inline std::array<uint8_t, 32> semilla(uint8_t n) {
    std::array<uint8_t, 32> s;
    s.fill(n);
    return s;
}

inline std::vector<uint8_t> bytes_de(std::string_view t) { return {t.begin(), t.end()}; }

// Runs a coroutine to its end on `ex`; a hang is a failure, not a stuck test.
template <class T>
T correr(asio::any_io_executor ex, awaitable<T> a, std::chrono::seconds limite = 20s) {
    auto f = asio::co_spawn(ex, std::move(a), asio::use_future);
    if (f.wait_for(limite) != std::future_status::ready) {
        ADD_FAILURE() << "la operación no terminó en " << limite.count() << " s";
        std::fflush(stdout);
        std::abort();
    }
    return f.get();
}

inline bool esperar_que(const std::function<bool()>& condicion, std::chrono::seconds limite = 20s) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        if (condicion()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condicion();
}

inline awaitable<std::optional<PaqueteRelevo>> recibir_antes_de(ClienteRelevo& c, std::chrono::milliseconds limite) {
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer t(co_await asio::this_coro::executor, limite);
    auto r = co_await (c.recibir() || t.async_wait(asio::use_awaitable));
    if (r.index() == 0) co_return std::get<0>(std::move(r));
    co_return std::nullopt;
}

// A hand-driven relay connection, for what the real client never does.
inline ssl::context contexto_crudo() {
    ssl::context ctx(ssl::context::tls_client);
    ctx.load_verify_file((CERTIFICADOS / "ca.pem").string());
    ctx.set_verify_mode(ssl::verify_peer);
    return ctx;
}

struct Crudo {
    explicit Crudo(asio::any_io_executor ex) : ctx(contexto_crudo()), flujo(ex, ctx) {}
    std::span<const uint8_t> datos() const {
        auto b = buffer.data();
        return {static_cast<const uint8_t*>(b.data()), b.size()};
    }
    ssl::context ctx;
    ssl::stream<tcp::socket> flujo;
    beast::flat_buffer buffer;
};

inline awaitable<error_code> conectar_tcp(Crudo& c, uint16_t puerto) {
    auto [e] =
        co_await c.flujo.lowest_layer().async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), puerto), USAR);
    co_return e;
}

// TCP, TLS and the HTTP upgrade.
inline awaitable<error_code> conectar_crudo(Crudo& c, uint16_t puerto) {
    if (auto e = co_await conectar_tcp(c, puerto)) co_return e;
    auto [e1] = co_await c.flujo.async_handshake(ssl::stream_base::client, USAR);
    if (e1) co_return e1;
    http::request<http::empty_body> pedido{http::verb::get, RUTA_RELEVO, 11};
    pedido.set(http::field::host, "127.0.0.1");
    pedido.set(http::field::connection, "Upgrade");
    pedido.set(http::field::upgrade, PROTOCOLO_RELEVO);
    auto [e2, n2] = co_await http::async_write(c.flujo, pedido, USAR);
    if (e2) co_return e2;
    http::response_parser<http::empty_body> lector;
    auto [e3, n3] = co_await http::async_read_header(c.flujo, c.buffer, lector, USAR);
    if (e3) co_return e3;
    EXPECT_EQ(lector.get().result(), http::status::switching_protocols);
    co_return error_code{};
}

// The next frame, or nullopt once the server closed the connection.
inline awaitable<std::optional<std::pair<TipoTrama, std::vector<uint8_t>>>> leer_crudo(Crudo& c) {
    for (;;) {
        auto m = medir_trama(c.datos());
        if (!m) co_return std::nullopt;
        if (*m) {
            Trama t = leer_trama(c.datos());
            std::pair<TipoTrama, std::vector<uint8_t>> r{t.tipo, {t.cuerpo.begin(), t.cuerpo.end()}};
            c.buffer.consume(*m);
            co_return r;
        }
        auto [e, n] = co_await c.flujo.async_read_some(c.buffer.prepare(65536), USAR);
        if (e) co_return std::nullopt;
        c.buffer.commit(n);
    }
}

inline awaitable<error_code> escribir_crudo(Crudo& c, std::span<const uint8_t> bytes) {
    auto [e, n] = co_await asio::async_write(c.flujo, asio::buffer(bytes.data(), bytes.size()), USAR);
    co_return e;
}

// The identity frame a well-behaved client sends for this challenge.
inline std::vector<uint8_t> identidad_para(const std::array<uint8_t, 32>& sem, std::span<const uint8_t> desafio) {
    unsigned char pk[32], sk[64];
    crypto_sign_seed_keypair(pk, sk, sem.data());
    auto m = mensaje_a_firmar(desafio);
    unsigned char firma[64];
    crypto_sign_detached(firma, nullptr, m.data(), m.size(), sk);
    std::vector<uint8_t> t;
    agregar_trama(t, TipoTrama::identidad, std::span<const uint8_t>(pk, 32), std::span<const uint8_t>(firma, 64));
    return t;
}

// Connects and proves the key of `sem`; true when welcomed.
inline awaitable<bool> autenticar_crudo(Crudo& c, uint16_t puerto, const std::array<uint8_t, 32>& sem) {
    if (co_await conectar_crudo(c, puerto)) co_return false;
    auto d = co_await leer_crudo(c);
    if (!d || d->first != TipoTrama::desafio) co_return false;
    auto identidad = identidad_para(sem, d->second);
    if (co_await escribir_crudo(c, identidad)) co_return false;
    auto b = co_await leer_crudo(c);
    co_return b && b->first == TipoTrama::bienvenida;
}

inline std::vector<uint8_t> trama_enviar(const LlavePublica& destino, std::span<const uint8_t> paquete) {
    std::vector<uint8_t> t;
    agregar_trama(t, TipoTrama::enviar, destino.bytes, paquete);
    return t;
}

class Relevo : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_GE(sodium_init(), 0);
        char plantilla[] = "/tmp/brinvel-relevo-XXXXXX";
        ASSERT_NE(mkdtemp(plantilla), nullptr);
        CERTIFICADOS = plantilla;
        std::string orden = std::string("bash '") + BRINVEL_GUION_CERTIFICADO + "' '" + CERTIFICADOS.string() + "'";
        ASSERT_EQ(std::system(orden.c_str()), 0) << orden;
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(CERTIFICADOS); }

    static OpcionesRelevo opciones() {
        OpcionesRelevo o;
        o.escuchar = tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
        o.certificado = (CERTIFICADOS / "servidor.pem").string();
        o.llave = (CERTIFICADOS / "servidor.key").string();
        o.puerto_stun = 0;
        o.puerto_stun2 = 0;
        o.registrar = false;
        // Every client here comes from 127.0.0.1: the per-address slowing of
        // connection openings is off unless a test asks for it.
        o.aperturas_rafaga = 1e12;
        return o;
    }
    std::unique_ptr<ServidorRelevo> arrancar(OpcionesRelevo o) {
        auto s = ServidorRelevo::crear(std::move(o));
        if (!s) {
            ADD_FAILURE() << s.error().mostrar();
            return nullptr;
        }
        (*s)->iniciar();
        return std::move(*s);
    }
    static TiemposClienteRelevo tiempos_cortos() {
        TiemposClienteRelevo t;
        t.plazo_conexion = 5000ms;
        t.espera_minima = 20ms;
        t.espera_maxima = 200ms;
        return t;
    }
    std::shared_ptr<ClienteRelevo> cliente(uint16_t puerto, uint8_t n,
                                           std::optional<std::string> ca = (CERTIFICADOS / "ca.pem").string(),
                                           std::string host = "127.0.0.1") {
        auto c = ClienteRelevo::crear(rt.ejecutor(), "https://" + host + ":" + std::to_string(puerto), semilla(n),
                                      std::move(ca), tiempos_cortos());
        c->iniciar();
        return c;
    }
    void en_linea(ClienteRelevo& c) {
        correr(rt.ejecutor(), [&c]() -> awaitable<void> { co_await c.esperar_en_linea(); }());
        ASSERT_TRUE(c.en_linea());
    }
    // Two well-behaved clients online, keys 2 and 3.
    std::pair<std::shared_ptr<ClienteRelevo>, std::shared_ptr<ClienteRelevo>> pareja_en_linea(uint16_t puerto) {
        auto b = cliente(puerto, 2);
        auto c = cliente(puerto, 3);
        en_linea(*b);
        en_linea(*c);
        return {b, c};
    }

    Runtime rt{4};
};

}  // namespace
