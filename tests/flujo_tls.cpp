// TLS over TCP on the relay link: whole and in order both ways at once, with
// records cut anywhere by the network, against OpenSSL driven by Asio on the
// other side; many records per read; failures end with a reason; a key update
// asked by the peer keeps the connection going; a connection whose socket
// never empties does not hold the thread.
#include "apoyo/certificados.hpp"
#include "tls/flujo_tls.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>

namespace {

using namespace brinvel;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;
namespace ssl = asio::ssl;
using asio::awaitable;
using asio::ip::tcp;
using boost::system::error_code;

constexpr auto USAR = asio::as_tuple(asio::use_awaitable);

// One thread runs the connections; a hang fails the test instead of holding it.
struct Hilo {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> trabajo{io.get_executor()};
    std::thread t{[this] { io.run(); }};
    ~Hilo() {
        trabajo.reset();
        io.stop();
        t.join();
    }
    template <class T>
    T correr(awaitable<T> a) {
        auto f = asio::co_spawn(io, std::move(a), asio::use_future);
        if (f.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "no terminó en 60 s";
            std::abort();
        }
        return f.get();
    }
};

ssl::context contexto_servidor() {
    ssl::context c(ssl::context::tls_server);
    c.use_certificate_chain_file((prueba::certificados() / "servidor.pem").string());
    c.use_private_key_file((prueba::certificados() / "servidor.key").string(), ssl::context::pem);
    return c;
}

ssl::context contexto_cliente(bool confia = true) {
    ssl::context c(ssl::context::tls_client);
    if (confia) c.load_verify_file((prueba::certificados() / "ca.pem").string());
    c.set_verify_mode(ssl::verify_peer);
    return c;
}

// A connected pair of TCP sockets on loopback.
awaitable<std::pair<tcp::socket, tcp::socket>> par_tcp() {
    auto ex = co_await asio::this_coro::executor;
    tcp::acceptor a(ex, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket c(ex);
    auto conectar = [&]() -> awaitable<void> { co_await c.async_connect(a.local_endpoint(), asio::use_awaitable); };
    auto r = co_await (a.async_accept(asio::use_awaitable) && conectar());
    c.set_option(tcp::no_delay(true));
    r.set_option(tcp::no_delay(true));
    co_return std::make_pair(std::move(c), std::move(r));
}

// Forwards both ways; the first `troceado` bytes of each way go in pieces of
// 1 to 7 bytes, each sent alone, so records (and the handshake) arrive cut
// at every place. With `reunir`, what the client sends after its first
// flight is held until that many bytes are in: its last handshake message
// then reaches the server in one piece with the data that followed it.
awaitable<void> un_sentido(tcp::socket& de, tcp::socket& a, size_t troceado, size_t reunir = 0) {
    std::vector<uint8_t> b(64 * 1024);
    size_t pasados = 0, paso = 0, lecturas = 0;
    for (;;) {
        auto [e, n] = co_await de.async_read_some(asio::buffer(b), USAR);
        if (e) break;
        if (++lecturas == 2)
            while (n < reunir) {
                auto [e2, m] = co_await de.async_read_some(asio::buffer(b.data() + n, b.size() - n), USAR);
                if (e2) break;
                n += m;
            }
        for (size_t off = 0; off < n;) {
            size_t k = pasados < troceado ? std::min<size_t>(n - off, 1 + (paso++ * 5) % 7) : n - off;
            auto [ew, m] = co_await asio::async_write(a, asio::buffer(b.data() + off, k), USAR);
            (void)m;
            if (ew) co_return;
            off += k;
            pasados += k;
        }
    }
    error_code ec;
    a.shutdown(tcp::socket::shutdown_send, ec);
}

awaitable<void> intermediario(tcp::socket x, tcp::socket y, size_t troceado, size_t reunir) {
    co_await (un_sentido(x, y, troceado, reunir) && un_sentido(y, x, troceado));
}

// The bytes one side sends: pieces of these sizes, each written alone; the
// biggest is more than one write of FlujoTls and many records.
const std::vector<size_t> TAMANOS = {1, 100, 16 * 1024, 16 * 1024 + 1, 700'000, 5, 300'000};

std::vector<uint8_t> patron(size_t n, uint8_t semilla) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t((i * 31 + semilla) % 251);
    return v;
}

size_t total_de_tamanos() {
    size_t t = 0;
    for (auto n : TAMANOS) t += n;
    return t;
}

// One end of a test connection: this code's stream, or OpenSSL through Asio.
struct Extremo {
    std::unique_ptr<FlujoTls> propio;
    std::unique_ptr<ssl::stream<tcp::socket>> asio_ssl;
    ssl::context ctx;

    Extremo(tcp::socket s, bool es_propio, bool servidor) : ctx(servidor ? contexto_servidor() : contexto_cliente()) {
        if (es_propio)
            propio = std::make_unique<FlujoTls>(std::move(s), ctx.native_handle());
        else
            asio_ssl = std::make_unique<ssl::stream<tcp::socket>>(std::move(s), ctx);
        if (!servidor) {
            SSL* h = propio ? propio->ssl() : asio_ssl->native_handle();
            SSL_set1_host(h, "localhost");
            SSL_set_tlsext_host_name(h, "localhost");
        }
    }

    awaitable<std::string> saludar(bool servidor) {
        if (propio) {
            auto r = co_await propio->saludar(servidor ? FlujoTls::Lado::servidor : FlujoTls::Lado::cliente);
            co_return r ? "" : r.error().mostrar();
        }
        auto [e] =
            co_await asio_ssl->async_handshake(servidor ? ssl::stream_base::server : ssl::stream_base::client, USAR);
        co_return e ? e.message() : "";
    }

    awaitable<bool> enviar(uint8_t semilla) {
        for (auto n : TAMANOS) {
            auto v = patron(n, semilla);
            if (propio) {
                if (!co_await propio->escribir(v)) co_return false;
            } else {
                auto [e, m] = co_await asio::async_write(*asio_ssl, asio::buffer(v), USAR);
                (void)m;
                if (e) co_return false;
            }
            semilla = uint8_t(semilla + 1);
        }
        co_return true;
    }

    awaitable<std::vector<uint8_t>> recibir(size_t total) {
        boost::beast::flat_buffer b;
        while (b.size() < total) {
            if (propio) {
                if (!co_await propio->leer(b)) break;
            } else {
                auto [e, n] = co_await asio_ssl->async_read_some(b.prepare(64 * 1024), USAR);
                if (e) break;
                b.commit(n);
            }
        }
        auto d = static_cast<const uint8_t*>(b.data().data());
        co_return std::vector<uint8_t>(d, d + b.size());
    }
};

std::vector<uint8_t> esperado(uint8_t semilla) {
    std::vector<uint8_t> v;
    for (auto n : TAMANOS) {
        auto p = patron(n, semilla);
        v.insert(v.end(), p.begin(), p.end());
        semilla = uint8_t(semilla + 1);
    }
    return v;
}

TEST(FlujoTls, LlegaTodoEnOrdenEnAmbosSentidosALaVez) {
    struct Caso {
        const char* nombre;
        bool cliente_propio, servidor_propio;
        size_t troceado;  // bytes of each way cut into pieces
        size_t reunir = 0;
    };
    const Caso casos[] = {
        {"de este código a ambos lados", true, true, 0},
        {"registros cortados en cualquier punto", true, true, 60'000},
        {"datos en la misma lectura que el fin del saludo", true, true, 0, 2'000},
        {"cliente de OpenSSL por Asio", false, true, 60'000},
        {"servidor de OpenSSL por Asio", true, false, 60'000},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Hilo h;
        struct Lado {
            std::string saludo;
            bool enviado = false;
            std::vector<uint8_t> llegado;
        } lc, ls;
        h.correr([&]() -> awaitable<void> {
            auto [c, x] = co_await par_tcp();
            auto [y, s] = co_await par_tcp();
            asio::co_spawn(co_await asio::this_coro::executor,
                           intermediario(std::move(x), std::move(y), caso.troceado, caso.reunir), asio::detached);
            Extremo cliente(std::move(c), caso.cliente_propio, false);
            Extremo servidor(std::move(s), caso.servidor_propio, true);
            // Each side sends as soon as its own handshake is done.
            auto lado = [&](Extremo& e, bool es_servidor, uint8_t semilla, Lado& l) -> awaitable<void> {
                l.saludo = co_await e.saludar(es_servidor);
                if (!l.saludo.empty()) co_return;
                auto [enviado, llegado] = co_await (e.enviar(semilla) && e.recibir(total_de_tamanos()));
                l.enviado = enviado;
                l.llegado = std::move(llegado);
            };
            co_await (lado(cliente, false, 1, lc) && lado(servidor, true, 100, ls));
        }());
        EXPECT_EQ(lc.saludo, "");
        EXPECT_EQ(ls.saludo, "");
        const bool ok = lc.enviado && ls.enviado;
        const auto& del_cliente = ls.llegado;
        const auto& del_servidor = lc.llegado;
        EXPECT_TRUE(ok);
        EXPECT_TRUE(del_cliente == esperado(1)) << "llegaron " << del_cliente.size() << " bytes del cliente";
        EXPECT_TRUE(del_servidor == esperado(100)) << "llegaron " << del_servidor.size() << " bytes del servidor";
    }
}

// What distinguishes this stream: the records a write sent together are
// decrypted by one read, not one record per read.
TEST(FlujoTls, UnaLecturaTomaTodosLosRegistrosQueHay) {
    Hilo h;
    auto [escrito, leidos] = h.correr([&]() -> awaitable<std::pair<bool, size_t>> {
        auto [c, s] = co_await par_tcp();
        Extremo cliente(std::move(c), true, false);
        Extremo servidor(std::move(s), true, true);
        co_await (cliente.saludar(false) && servidor.saludar(true));
        auto v = patron(3 * 16 * 1024, 7);  // three full records
        bool ok = static_cast<bool>(co_await cliente.propio->escribir(v));
        boost::beast::flat_buffer b;
        auto n = co_await servidor.propio->leer(b);
        co_return std::make_pair(ok, n ? *n : 0);
    }());
    EXPECT_TRUE(escrito);
    EXPECT_EQ(leidos, 3u * 16 * 1024);
}

TEST(FlujoTls, LosFallosTerminanConSuMotivo) {
    Hilo h;
    struct Resultados {
        std::string sin_tls_servidor, sin_confianza_cliente, sin_confianza_servidor, cerrado, basura;
    };
    auto r = h.correr([&]() -> awaitable<Resultados> {
        Resultados r;
        {  // a peer that speaks plain HTTP
            auto [c, s] = co_await par_tcp();
            Extremo servidor(std::move(s), true, true);
            std::string texto = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
            co_await asio::async_write(c, asio::buffer(texto), USAR);
            r.sin_tls_servidor = co_await servidor.saludar(true);
        }
        {  // a client that does not trust the server's CA
            auto [c, s] = co_await par_tcp();
            auto ctx = contexto_cliente(false);
            FlujoTls cliente(std::move(c), ctx.native_handle());
            Extremo servidor(std::move(s), true, true);
            auto [ec, es] = co_await (cliente.saludar(FlujoTls::Lado::cliente) && servidor.saludar(true));
            r.sin_confianza_cliente = ec ? "" : ec.error().mostrar();
            r.sin_confianza_servidor = es;
        }
        {  // the peer closes after the handshake; then one that sends bytes that are no record
            for (int caso = 0; caso < 2; ++caso) {
                auto [c, s] = co_await par_tcp();
                Extremo cliente(std::move(c), true, false);
                Extremo servidor(std::move(s), false, true);
                co_await (cliente.saludar(false) && servidor.saludar(true));
                boost::beast::flat_buffer b;
                std::string& motivo = caso == 0 ? r.cerrado : r.basura;
                auto leer = [&]() -> awaitable<void> {
                    auto n = co_await cliente.propio->leer(b);
                    motivo = n ? "" : n.error().mostrar();
                    cliente.propio->cerrar();
                };
                if (caso == 0) {
                    // Asio's shutdown waits for the answering close_notify; the close ends it.
                    auto cerrar = [&]() -> awaitable<void> { co_await servidor.asio_ssl->async_shutdown(USAR); };
                    co_await (cerrar() && leer());
                } else {
                    std::string basura(100, 'x');
                    co_await asio::async_write(servidor.asio_ssl->next_layer(), asio::buffer(basura), USAR);
                    co_await leer();
                }
            }
        }
        co_return r;
    }());
    EXPECT_NE(r.sin_tls_servidor, "");
    EXPECT_NE(r.sin_confianza_cliente.find("certificate verify failed"), std::string::npos) << r.sin_confianza_cliente;
    EXPECT_NE(r.sin_confianza_servidor, "");
    EXPECT_EQ(r.cerrado, "el otro lado cerró la conexión");
    EXPECT_NE(r.basura, "");
}

// OpenSSL on the other side asks for a key update: the answer goes with the
// next write, and both ways go on with the new keys.
TEST(FlujoTls, UnCambioDeLlavesPedidoNoCortaLaConexion) {
    Hilo h;
    auto [primero, recibido] = h.correr([&]() -> awaitable<std::pair<std::string, std::string>> {
        auto [c, s] = co_await par_tcp();
        Extremo cliente(std::move(c), true, false);
        Extremo servidor(std::move(s), false, true);
        co_await (cliente.saludar(false) && servidor.saludar(true));
        SSL_key_update(servidor.asio_ssl->native_handle(), SSL_KEY_UPDATE_REQUESTED);
        std::string x = "x";
        co_await asio::async_write(*servidor.asio_ssl, asio::buffer(x), USAR);
        boost::beast::flat_buffer b;
        co_await cliente.propio->leer(b);
        std::string leido(static_cast<const char*>(b.data().data()), b.size());
        std::string y = "despues";
        co_await cliente.propio->escribir({reinterpret_cast<const uint8_t*>(y.data()), y.size()});
        std::string llegado(y.size(), '\0');
        auto [e, n] = co_await asio::async_read(*servidor.asio_ssl, asio::buffer(llegado), USAR);
        co_return std::make_pair(leido, e ? e.message() : llegado.substr(0, n));
    }());
    EXPECT_EQ(primero, "x");
    EXPECT_EQ(recibido, "despues");
}

// A peer that keeps the socket full must not hold the thread that reads it:
// another connection on that thread is read while the flood goes on (the
// other ends both write from a thread of their own).
TEST(FlujoTls, UnaConexionSiempreLlenaNoAcaparaElHilo) {
    constexpr size_t INUNDACION = 32 << 20;
    Hilo h;     // reads both connections
    Hilo otro;  // the flooding peer
    std::optional<std::pair<tcp::socket, tcp::socket>> a, b;
    h.correr([&]() -> awaitable<void> {
        a.emplace(co_await par_tcp());
        b.emplace(co_await par_tcp());
    }());
    tcp::socket a_en_otro(otro.io, tcp::v4(), a->first.release());
    tcp::socket b_en_otro(otro.io, tcp::v4(), b->first.release());
    Extremo a_cliente(std::move(a_en_otro), true, false);
    Extremo a_servidor(std::move(a->second), true, true);
    Extremo b_cliente(std::move(b_en_otro), true, false);
    Extremo b_servidor(std::move(b->second), true, true);
    // Floods A, and says hola on B once the flood is well under way.
    auto inundar = [&]() -> awaitable<bool> {
        if (!(co_await a_cliente.saludar(false)).empty() || !(co_await b_cliente.saludar(false)).empty())
            co_return false;
        auto v = patron(FlujoTls::ESCRITURA_MAXIMA, 3);
        const std::string hola = "hola";
        for (size_t n = 0; n < INUNDACION; n += v.size()) {
            if (!co_await a_cliente.propio->escribir(v)) co_return false;
            if (n == INUNDACION / 16 &&
                !co_await b_cliente.propio->escribir({reinterpret_cast<const uint8_t*>(hola.data()), hola.size()}))
                co_return false;
        }
        co_return true;
    };
    auto inundacion = asio::co_spawn(otro.io, inundar(), asio::use_future);
    size_t leido_de_a = 0;
    std::optional<size_t> leido_de_a_al_llegar_b;
    h.correr([&]() -> awaitable<void> {
        co_await (a_servidor.saludar(true) && b_servidor.saludar(true));
        auto leer_a = [&]() -> awaitable<void> {
            boost::beast::flat_buffer b;
            while (leido_de_a < INUNDACION) {
                auto n = co_await a_servidor.propio->leer(b);
                if (!n) break;
                leido_de_a += *n;
                b.clear();
                // Slower than its peer, as a relay with work to do: the socket never empties.
                std::this_thread::sleep_for(1ms);
            }
        };
        auto leer_b = [&]() -> awaitable<void> {
            boost::beast::flat_buffer b;
            if (co_await b_servidor.propio->leer(b)) leido_de_a_al_llegar_b = leido_de_a;
        };
        co_await (leer_a() && leer_b());
    }());
    EXPECT_TRUE(inundacion.get());
    EXPECT_EQ(leido_de_a, INUNDACION);
    ASSERT_TRUE(leido_de_a_al_llegar_b.has_value());
    EXPECT_LT(*leido_de_a_al_llegar_b, INUNDACION / 2) << "la otra conexión esperó a que acabara la inundación";
}

}  // namespace
