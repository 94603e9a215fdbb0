#include "archivos_tls.hpp"
#include "base/sistema.hpp"
#include "registro.hpp"
#include "servidor.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <ctime>
#include <iostream>

namespace brinvel::directorio {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {

constexpr auto CON_TUPLA = asio::as_tuple(asio::use_awaitable);
using Flujo = beast::ssl_stream<beast::tcp_stream>;

// Releases one place of the connection limit when the session ends.
struct Plaza {
    std::shared_ptr<std::atomic<size_t>> cuenta;
    explicit Plaza(std::shared_ptr<std::atomic<size_t>> c) : cuenta(std::move(c)) {}
    Plaza(Plaza&& o) noexcept : cuenta(std::move(o.cuenta)) {}
    ~Plaza() {
        if (cuenta) --*cuenta;
    }
};

struct Contexto {
    Servicio& servicio;
    const OpcionesServidor& op;
    std::function<void(const std::string&)> registro;
};

// What the client chose for a path may hold anything; the log gets it tame.
std::string para_registro(std::string_view s) {
    std::string r;
    for (char c : s.substr(0, 120)) r += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
    if (s.size() > 120) r += "…";
    return r;
}

asio::awaitable<void> responder(Flujo& flujo, unsigned estado, unsigned version, bool seguir, std::string cuerpo) {
    http::response<http::string_body> res{static_cast<http::status>(estado), version};
    res.set(http::field::server, "brinvel-directorio");
    if (!cuerpo.empty()) res.set(http::field::content_type, "application/json");
    res.keep_alive(seguir);
    res.body() = std::move(cuerpo);
    res.prepare_payload();
    auto [e, n] = co_await http::async_write(flujo, res, CON_TUPLA);
    if (e) throw beast::system_error(e);
}

asio::awaitable<void> sesion(std::shared_ptr<Flujo> propio, std::string cliente, std::string clave, Contexto& cx, Plaza,
                             CupoPorCliente::Plaza plaza) {
    Flujo& flujo = *propio;
    // Until a request comes in whole, a newcomer elsewhere may take this
    // place: the closing runs on this connection's strand, as its reads do.
    auto cedible = [&plaza, ex = flujo.get_executor(), w = std::weak_ptr<Flujo>(propio)] {
        plaza.cedible([ex, w] {
            asio::post(ex, [w] {
                if (auto f = w.lock()) beast::get_lowest_layer(*f).close();
            });
        });
    };
    try {
        cedible();
        beast::flat_buffer buf;
        flujo.next_layer().expires_after(std::min(cx.op.limite_peticion, cx.op.limite_encabezado));
        if (auto [e] = co_await flujo.async_handshake(ssl::stream_base::server, CON_TUPLA); e) co_return;

        for (bool primera = true;; primera = false) {
            http::request_parser<http::string_body> parser;
            parser.header_limit(8192);
            parser.body_limit(cx.op.maximo_cuerpo);
            if (!primera && buf.size() == 0) {
                // Idle between requests: wait for the next one's first bytes.
                flujo.next_layer().expires_after(cx.op.limite_reposo);
                auto [e, n] = co_await flujo.async_read_some(buf.prepare(4096), CON_TUPLA);
                if (e) break;
                buf.commit(n);
            }
            flujo.next_layer().expires_after(std::min(cx.op.limite_peticion, cx.op.limite_encabezado));
            auto [e, n] = co_await http::async_read_header(flujo, buf, parser, CON_TUPLA);
            if (!e && !parser.is_done()) {
                flujo.next_layer().expires_after(cx.op.limite_peticion);
                std::tie(e, n) = co_await http::async_read(flujo, buf, parser, CON_TUPLA);
            }
            if (e == http::error::body_limit || e == http::error::header_limit) {
                cx.registro(cliente + " petición demasiado grande → 413");
                co_await responder(flujo, 413, 11, false, {});
                break;
            }
            if (e) break;  // closed, timed out or not HTTP

            plaza.retener();
            auto req = parser.release();
            flujo.next_layer().expires_after(cx.op.limite_peticion);
            Peticion p{std::string(req.method_string()), std::string(req.target()), std::move(req.body()), cliente,
                       clave};
            Respuesta r = cx.servicio.atender(p);
            if (r.registrar)
                cx.registro(cliente + " " + p.metodo + " " + para_registro(p.ruta) + " → " + std::to_string(r.estado) +
                            (r.detalle.empty() ? "" : " " + r.detalle));
            bool seguir = req.keep_alive();
            co_await responder(flujo, r.estado, req.version(), seguir, std::move(r.cuerpo));
            if (!seguir) break;
            cedible();
        }
        flujo.next_layer().expires_after(std::chrono::seconds(2));
        co_await flujo.async_shutdown(CON_TUPLA);
    } catch (const std::exception&) {
        // A session that fails ends alone; the server goes on.
    }
}

asio::awaitable<void> aceptar(tcp::acceptor& aceptor, ssl::context& tls, Contexto& cx,
                              std::shared_ptr<std::atomic<size_t>> cuenta,
                              std::shared_ptr<CupoPorCliente> por_cliente) {
    for (;;) {
        auto [e, socket] = co_await aceptor.async_accept(asio::make_strand(aceptor.get_executor()), CON_TUPLA);
        if (e == asio::error::operation_aborted || !aceptor.is_open()) co_return;
        if (e) {
            // Out of descriptors and the like: breathe instead of spinning.
            asio::steady_timer t(aceptor.get_executor(), std::chrono::milliseconds(100));
            co_await t.async_wait(CON_TUPLA);
            continue;
        }
        boost::system::error_code ec;
        auto remoto = socket.remote_endpoint(ec);
        std::string cliente = ec ? "?" : remoto.address().to_string();
        std::string clave = ec ? "?" : clave_de_cliente(remoto.address());
        // One address cannot take the places of everyone else, nor can many.
        auto plaza = CupoPorCliente::tomar(por_cliente, clave, ec ? "?" : bloque_de_cliente(remoto.address()));
        if (!plaza) {
            boost::system::error_code ignorado;
            socket.close(ignorado);
            continue;
        }
        ++*cuenta;
        socket.set_option(tcp::no_delay(true), ec);  // small answers go out at once
        auto ex = socket.get_executor();
        asio::co_spawn(ex,
                       sesion(std::make_shared<Flujo>(std::move(socket), tls), std::move(cliente), std::move(clave), cx,
                              Plaza(cuenta), std::move(*plaza)),
                       asio::detached);
    }
}

// Deletes codes long unregistered, now and then, with one log line each time
// something went.
asio::awaitable<void> barrer(asio::io_context& io, Contexto& cx) {
    asio::steady_timer espera(io);
    for (;;) {
        auto r = cx.servicio.barrer();
        if (!r)
            cx.registro("barrido: " + r.error().mostrar());
        else if (*r > 0)
            cx.registro("barrido: " + std::to_string(*r) + " códigos sin registro reciente borrados");
        espera.expires_after(cx.op.intervalo_barrido);
        if (auto [e] = co_await espera.async_wait(CON_TUPLA); e) co_return;
    }
}

}  // namespace

Resultado<std::unique_ptr<ServidorDirectorio>> ServidorDirectorio::crear(OpcionesServidor op) {
    std::unique_ptr<ServidorDirectorio> s(new ServidorDirectorio());
    s->op_ = std::move(op);

    auto almacen = Almacen::abrir(s->op_.base_datos);
    if (!almacen) return almacen.error();
    s->almacen_ = std::move(*almacen);
    s->servicio_ = std::make_unique<Servicio>(*s->almacen_, s->op_.servicio);

    s->tls_ = std::make_unique<ssl::context>(ssl::context::tls_server);
    boost::system::error_code e;
    s->tls_->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                             ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                         e);
    s->tls_->use_certificate_chain_file(s->op_.certificado, e);
    if (e) return error_archivo_tls("el certificado", s->op_.certificado);
    s->tls_->use_private_key_file(s->op_.llave, ssl::context::pem, e);
    if (e) return error_archivo_tls("la llave", s->op_.llave);

    auto direccion = asio::ip::make_address(s->op_.direccion, e);
    if (e) return Error(e.message()).contexto("dirección inválida " + s->op_.direccion);
    tcp::endpoint punto(direccion, s->op_.puerto);
    s->aceptor_ = std::make_unique<tcp::acceptor>(s->io_);
    s->aceptor_->open(punto.protocol(), e);
    if (!e) s->aceptor_->set_option(asio::socket_base::reuse_address(true), e);
    if (!e) s->aceptor_->bind(punto, e);
    if (!e) s->aceptor_->listen(asio::socket_base::max_listen_connections, e);
    if (e)
        return Error(texto_del_sistema(e))
            .contexto("no se pudo escuchar en " + s->op_.direccion + ":" + std::to_string(s->op_.puerto));
    s->puerto_ = s->aceptor_->local_endpoint().port();

    auto* yo = s.get();
    auto cx = std::make_shared<Contexto>(
        Contexto{*s->servicio_, s->op_, [yo](const std::string& l) { yo->escribir_registro(l); }});
    s->por_cliente_ = std::make_shared<CupoPorCliente>(s->op_.maximo_por_cliente, s->op_.maximo_conexiones);
    asio::co_spawn(
        s->io_,
        [yo, cx]() -> asio::awaitable<void> {
            co_await aceptar(*yo->aceptor_, *yo->tls_, *cx, yo->conexiones_, yo->por_cliente_);
        },
        asio::detached);
    asio::co_spawn(
        s->io_, [yo, cx]() -> asio::awaitable<void> { co_await barrer(yo->io_, *cx); }, asio::detached);
    return s;
}

ServidorDirectorio::~ServidorDirectorio() { detener(); }

void ServidorDirectorio::escribir_registro(const std::string& linea) {
    if (op_.registro) {
        op_.registro(linea);
        return;
    }
    std::lock_guard l(m_registro_);
    anotar_registro(linea);
}

void ServidorDirectorio::arrancar() {
    for (unsigned i = 0; i < std::max(1u, op_.hilos); ++i) hilos_.emplace_back([this] { io_.run(); });
}

void ServidorDirectorio::detener() {
    io_.stop();
    for (auto& h : hilos_)
        if (h.joinable()) h.join();
    hilos_.clear();
}

void ServidorDirectorio::esperar() {
    asio::signal_set senales(io_, SIGINT, SIGTERM);
    senales.async_wait([this](const boost::system::error_code& e, int) {
        if (!e) io_.stop();
    });
    if (hilos_.empty()) arrancar();
    for (auto& h : hilos_)
        if (h.joinable()) h.join();
    hilos_.clear();
}

}  // namespace brinvel::directorio
