#include "servidor_relevo.hpp"

#include "archivos_tls.hpp"
#include "base/sistema.hpp"

#include "base/llave_publica.hpp"
#include "base/texto.hpp"
#include "clientes.hpp"
#include "proto/relevo_protocolo.hpp"
#include "registro.hpp"
#include "tls/flujo_tls.hpp"
#include "tls/http_tls.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <malloc.h>
#include <openssl/ssl.h>
#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace brinvel {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::awaitable;
using asio::ip::tcp;
using asio::ip::udp;
using boost::system::error_code;
using reloj = std::chrono::steady_clock;

namespace {

constexpr auto USAR = asio::as_tuple(asio::use_awaitable);
// Bytes one read takes until the client has proven its key: a full TLS record,
// so the handshake and the upgrade need no more, and a crowd of unproven
// connections holds little.
constexpr size_t LECTURA_SIN_PRUEBA = 16 * 1024 + 512;

// The most the TLS output of a write of `datos` bytes can grow by, beyond the
// `ya` it holds: a record's overhead is well under 1/64 of it, and a
// buffer's room can double what it needs. Past one batch, a second buffer
// takes the next while the first is sent.
size_t registros_por_hacer(size_t datos, size_t ya) {
    const size_t lote = std::min(datos, FlujoTls::ESCRITURA_MAXIMA);
    const size_t por_buffer = 2 * (lote + lote / 64 + 1024);
    const size_t total = (datos > lote ? 2 : 1) * por_buffer;
    return total > ya ? total - ya : 0;
}

// Most (address, destination) pairs whose opening rate is remembered; beyond
// them, once the idle ones are gone, openings go unslowed rather than refused.
constexpr size_t MAXIMO_CUBETAS_APERTURA = 100'000;

// A QUIC long-header packet: Initial, 0-RTT, Handshake or Retry, all of a
// connection's first moments (a new connection starts with an Initial). The
// endpoints' own control packets start with a zero byte.
bool abre_conexion(std::span<const uint8_t> paquete) { return !paquete.empty() && (paquete[0] & 0x80); }

std::string texto_de(const tcp::endpoint& e) {
    auto a = sin_mapeo(e.address());
    return a.is_v6() ? "[" + a.to_string() + "]:" + std::to_string(e.port())
                     : a.to_string() + ":" + std::to_string(e.port());
}

// Counters read from other threads.
struct Contadores {
    std::atomic<uint64_t> conexiones{0}, autenticados{0}, rechazadas{0}, reenviados{0}, descartados{0}, ausentes{0},
        ausentes_callados{0}, stun{0}, stun_callados{0}, en_colas{0}, retenidos{0}, cerrados_por_memoria{0},
        aperturas_frenadas{0};
};

// A token bucket.
struct Cubeta {
    double fichas;
    reloj::time_point momento;
};

// One accepted TCP connection. Everything runs on the server's one thread.
struct Cliente {
    Cliente(tcp::socket s, ssl::context& ctx, double fichas_iniciales)
        : flujo(std::move(s), ctx.native_handle()),
          despertar(flujo.socket().get_executor()),
          vigia(flujo.socket().get_executor()),
          ultimo_recibido(reloj::now()),
          fichas(fichas_iniciales),
          fichas_momento(reloj::now()) {
        flujo.fijar_lectura_maxima(LECTURA_SIN_PRUEBA);
        error_code e;
        auto remoto = flujo.socket().remote_endpoint(e);
        if (!e) {
            origen = udp::endpoint(sin_mapeo(remoto.address()), remoto.port());
            nombre = texto_de(remoto);
        }
    }

    void cerrar() {
        if (cerrado) return;
        cerrado = true;
        flujo.cerrar();
        despertar.cancel();
        vigia.cancel();
    }
    // What its output holds: both queues with their room, and the TLS records.
    size_t memoria() const { return pendiente.capacity() + enviando.capacity() + flujo.memoria_salida(); }
    std::span<const uint8_t> datos() const {
        auto b = buffer.data();
        return {static_cast<const uint8_t*>(b.data()), b.size()};
    }

    FlujoTls flujo;
    beast::flat_buffer buffer;
    asio::steady_timer despertar;    // wakes the writer when frames are queued
    asio::steady_timer vigia;        // proof deadline, then silence watch
    std::vector<uint8_t> pendiente;  // frames waiting for the writer
    std::vector<uint8_t> enviando;   // frames being written
    reloj::time_point ultimo_recibido;
    double fichas;  // "peer gone" budget
    reloj::time_point fichas_momento;
    udp::endpoint origen;
    std::string nombre = "?";
    std::optional<CupoPorCliente::Plaza> plaza;  // its place among its address's connections
    size_t en_vuelo = 0;                         // bytes being written now
    size_t colas_contadas = 0;                   // room of both queues, as counted in `retenidos`
    size_t liberando = 0;                        // what it held when closed to make room, until it is gone
    bool escribiendo = false;
    LlavePublica llave;
    bool autenticado = false;
    bool cedido = false;  // closed unproven so that a client from elsewhere could come in
    bool cerrado = false;
};

}  // namespace

struct ServidorRelevo::Interior : std::enable_shared_from_this<Interior> {
    explicit Interior(OpcionesRelevo o)
        : opciones(std::move(o)),
          tls(ssl::context::tls_server),
          aceptador(io),
          stun1(io),
          stun2(io),
          trabajo(io.get_executor()) {}

    Resultado<void> preparar();
    awaitable<void> aceptar();
    awaitable<void> atender(tcp::socket s, CupoPorCliente::Plaza plaza);
    awaitable<Resultado<void>> presentarse(std::shared_ptr<Cliente> c);
    awaitable<Resultado<size_t>> leer_una_trama(Cliente& c);
    awaitable<void> leer(std::shared_ptr<Cliente> c);
    awaitable<void> escribir(std::shared_ptr<Cliente> c);
    awaitable<void> vigilar(std::shared_ptr<Cliente> c);
    awaitable<void> servir_stun(udp::socket& s);
    void reenviar(Cliente& de, std::span<const uint8_t> cuerpo);
    bool admitir_apertura(const Cliente& de, const LlavePublica& destino);
    void encolar(Cliente& c, TipoTrama tipo, std::span<const uint8_t> a, std::span<const uint8_t> b = {});
    bool hacer_sitio(size_t falta);
    void recontar(Cliente& c);
    size_t en_uso_de_memoria() const;
    void devolver_memoria();
    void anotar(const std::string& texto) const {
        if (opciones.registrar) anotar_registro("relevo: " + texto);
    }

    OpcionesRelevo opciones;
    asio::io_context io{1};  // run by one thread
    ssl::context tls;
    tcp::acceptor aceptador;
    udp::socket stun1, stun2;
    asio::executor_work_guard<asio::io_context::executor_type> trabajo;
    std::thread hilo;
    Contadores cuenta;

    std::unordered_map<LlavePublica, std::shared_ptr<Cliente>, HashLlavePublica> por_llave;
    std::unordered_set<std::shared_ptr<Cliente>> vivos;
    std::shared_ptr<CupoPorCliente> por_cliente;
    LimitadorVentana stun_por_fuente{opciones.stun_por_segundo, 1000};
    std::unordered_map<std::string, Cubeta> aperturas;  // by address key and destination
    reloj::time_point aperturas_podadas{};
    size_t conexiones_al_devolver = 0;  // open connections when memory was last given back
    size_t liberandose = 0;             // held by clients closed to make room, not yet given back
    bool detenido = false;
};

Resultado<void> ServidorRelevo::Interior::preparar() {
    error_code e;
    tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    // An idle connection (most of them, and every silent one) holds no TLS
    // record buffers.
    SSL_CTX_set_mode(tls.native_handle(), SSL_MODE_RELEASE_BUFFERS);
    por_cliente = std::make_shared<CupoPorCliente>(opciones.maximo_por_cliente, opciones.maximo_conexiones);
    tls.use_certificate_chain_file(opciones.certificado, e);
    if (e) return error_archivo_tls("el certificado", opciones.certificado);
    tls.use_private_key_file(opciones.llave, ssl::context::pem, e);
    if (e) return error_archivo_tls("la llave", opciones.llave);

    const auto& dir = opciones.escuchar.address();
    const bool doble_pila = dir.is_v6() && dir.is_unspecified();
    auto abrir_tcp = [&]() -> Resultado<void> {
        aceptador.open(opciones.escuchar.protocol(), e);
        if (!e && doble_pila) aceptador.set_option(asio::ip::v6_only(false), e);
        if (!e) aceptador.set_option(tcp::acceptor::reuse_address(true), e);
        if (!e) aceptador.bind(opciones.escuchar, e);
        if (!e) aceptador.listen(asio::socket_base::max_listen_connections, e);
        if (e) return Error(texto_del_sistema(e)).contexto("no se pudo escuchar en " + texto_de(opciones.escuchar));
        return {};
    };
    auto abrir_udp = [&](udp::socket& s, uint16_t puerto) -> Resultado<void> {
        udp::endpoint punto(dir, puerto);
        s.open(punto.protocol(), e);
        if (!e && doble_pila) s.set_option(asio::ip::v6_only(false), e);
        if (!e) s.bind(punto, e);
        if (e) return Error(texto_del_sistema(e)).contexto("no se pudo abrir el puerto STUN " + std::to_string(puerto));
        return {};
    };
    if (auto r = abrir_tcp(); !r) return r;
    if (auto r = abrir_udp(stun1, opciones.puerto_stun); !r) return r;
    if (auto r = abrir_udp(stun2, opciones.puerto_stun2); !r) return r;
    return {};
}

awaitable<void> ServidorRelevo::Interior::aceptar() {
    asio::steady_timer pausa(io);
    for (;;) {
        auto [e, s] = co_await aceptador.async_accept(USAR);
        if (detenido || !aceptador.is_open()) break;
        if (e) {
            // Out of descriptors and the like: let a moment pass instead of spinning.
            pausa.expires_after(std::chrono::milliseconds(100));
            co_await pausa.async_wait(USAR);
            continue;
        }
        error_code ec;
        auto remoto = s.remote_endpoint(ec);
        auto plaza = ec ? std::nullopt
                        : CupoPorCliente::tomar(por_cliente, clave_de_cliente(remoto.address()),
                                                bloque_de_cliente(remoto.address()));
        if (!plaza) {
            ++cuenta.rechazadas;
            s.close(ec);
            continue;
        }
        asio::co_spawn(io, atender(std::move(s), std::move(*plaza)), asio::detached);
    }
}

awaitable<void> ServidorRelevo::Interior::atender(tcp::socket s, CupoPorCliente::Plaza plaza) {
    using namespace asio::experimental::awaitable_operators;
    auto yo = shared_from_this();
    error_code ec;
    s.set_option(tcp::no_delay(true), ec);
    auto c = std::make_shared<Cliente>(std::move(s), tls, opciones.ausentes_rafaga);
    c->flujo.contar_en(&cuenta.retenidos);
    c->plaza.emplace(std::move(plaza));
    // Until its key is proven, a newcomer from elsewhere may take its place.
    c->plaza->cedible([w = std::weak_ptr<Cliente>(c)] {
        if (auto c = w.lock()) {
            c->cedido = true;
            c->cerrar();
        }
    });
    ++cuenta.conexiones;
    vivos.insert(c);

    c->vigia.expires_after(opciones.limite_sin_autenticar);
    c->vigia.async_wait([c](error_code e) {
        if (!e && !c->autenticado) c->cerrar();
    });

    auto presentado = co_await presentarse(c);
    if (!presentado) {
        ++cuenta.rechazadas;
        anotar(c->nombre + (c->cedido ? " cerrado sin presentarse: su plaza fue para otra dirección"
                                      : " rechazado: " + presentado.error().mostrar()));
    } else {
        c->vigia.cancel();
        c->plaza->retener();
        c->autenticado = true;
        c->flujo.fijar_lectura_maxima(FlujoTls::LECTURA_MAXIMA);
        ++cuenta.autenticados;
        if (auto anterior = por_llave.find(c->llave); anterior != por_llave.end()) {
            anotar("llave " + c->llave.abreviada() + " vuelve a conectarse desde " + c->nombre);
            anterior->second->cerrar();
            anterior->second = c;
        } else {
            por_llave.emplace(c->llave, c);
        }
        anotar("conectado " + c->llave.abreviada() + " desde " + c->nombre);
        encolar(*c, TipoTrama::bienvenida, codificar_direccion(c->origen));
        c->ultimo_recibido = reloj::now();
        co_await (leer(c) || escribir(c) || vigilar(c));
        c->cerrar();
        if (auto it = por_llave.find(c->llave); it != por_llave.end() && it->second == c) por_llave.erase(it);
        --cuenta.autenticados;
        anotar("desconectado " + c->llave.abreviada());
    }
    c->cerrar();
    cuenta.en_colas -= c->pendiente.size();
    c->pendiente = std::vector<uint8_t>();
    c->enviando = std::vector<uint8_t>();
    c->flujo.soltar_memoria();
    recontar(*c);
    liberandose -= c->liberando;
    vivos.erase(c);
    --cuenta.conexiones;
    devolver_memoria();
}

// After a flood has gone, the allocator keeps the freed memory unless asked:
// give it back each time the open connections have halved.
void ServidorRelevo::Interior::devolver_memoria() {
    const size_t ahora = cuenta.conexiones;
    if (ahora > conexiones_al_devolver / 2) {
        conexiones_al_devolver = std::max(conexiones_al_devolver, ahora);
        return;
    }
    if (conexiones_al_devolver >= 16) ::malloc_trim(0);
    conexiones_al_devolver = ahora;
}

awaitable<Resultado<size_t>> ServidorRelevo::Interior::leer_una_trama(Cliente& c) {
    for (;;) {
        auto medida = medir_trama(c.datos());
        if (!medida) co_return medida.error();
        if (*medida) co_return *medida;
        auto n = co_await c.flujo.leer(c.buffer);
        if (!n) co_return c.cerrado ? Error("no se presentó a tiempo") : n.error();
    }
}

// TLS, the HTTP upgrade and the key proof, all before the deadline in `vigia`.
awaitable<Resultado<void>> ServidorRelevo::Interior::presentarse(std::shared_ptr<Cliente> c) {
    auto fallo = [&](const Error& e) { return c->cerrado ? Error("no se presentó a tiempo") : e; };
    if (auto r = co_await c->flujo.saludar(FlujoTls::Lado::servidor); !r) co_return fallo(r.error()).contexto("TLS");

    http::request_parser<http::empty_body> lector;
    lector.header_limit(8 * 1024);
    lector.body_limit(0);
    if (auto r = co_await leer_encabezado_http(c->flujo, c->buffer, lector); !r)
        co_return fallo(r.error()).contexto("pedido HTTP");
    const auto& pedido = lector.get();
    const bool es_relevo = pedido.method() == http::verb::get && pedido.target() == RUTA_RELEVO;
    const bool pide_cambio = minusculas_texto(pedido[http::field::upgrade]).find(PROTOCOLO_RELEVO) != std::string::npos;
    if (!es_relevo || !pide_cambio) {
        http::response<http::string_body> r{es_relevo ? http::status::upgrade_required : http::status::not_found,
                                            pedido.version()};
        r.set(http::field::connection, "close");
        if (es_relevo) r.set(http::field::upgrade, PROTOCOLO_RELEVO);
        r.prepare_payload();
        co_await escribir_http(c->flujo, r);
        co_return Error("pedido HTTP " + std::string(pedido.method_string()) + " " + std::string(pedido.target()));
    }

    http::response<http::empty_body> r{http::status::switching_protocols, 11};
    r.set(http::field::connection, "Upgrade");
    r.set(http::field::upgrade, PROTOCOLO_RELEVO);
    if (auto e = co_await escribir_http(c->flujo, r); !e) co_return fallo(e.error()).contexto("respuesta HTTP");

    std::array<uint8_t, TAMANO_DESAFIO> desafio;
    randombytes_buf(desafio.data(), desafio.size());
    std::vector<uint8_t> trama;
    agregar_trama(trama, TipoTrama::desafio, desafio);
    if (auto e = co_await c->flujo.escribir(trama); !e) co_return fallo(e.error()).contexto("desafío");

    auto medida = co_await leer_una_trama(*c);
    if (!medida) co_return medida.error().contexto("identidad");
    Trama t = leer_trama(c->datos());
    if (t.tipo != TipoTrama::identidad || t.cuerpo.size() != 32 + TAMANO_FIRMA)
        co_return Error("la primera trama no es una identidad");
    auto mensaje = mensaje_a_firmar(desafio);
    if (crypto_sign_verify_detached(t.cuerpo.data() + 32, mensaje.data(), mensaje.size(), t.cuerpo.data()) != 0)
        co_return Error("firma no válida");
    std::copy_n(t.cuerpo.begin(), 32, c->llave.bytes.begin());
    c->buffer.consume(*medida);
    if (c->cerrado) co_return Error("no se presentó a tiempo");
    co_return Resultado<void>();
}

void ServidorRelevo::Interior::encolar(Cliente& c, TipoTrama tipo, std::span<const uint8_t> a,
                                       std::span<const uint8_t> b) {
    if (c.cerrado) return;
    const size_t trama = ENCABEZADO_TRAMA + a.size() + b.size();
    if (c.pendiente.size() + trama > opciones.maximo_cola) {
        ++cuenta.descartados;
        return;
    }
    // The room the queue grows by is counted before it is taken.
    auto crece = [&] {
        const size_t hay = c.pendiente.capacity(), hace_falta = c.pendiente.size() + trama;
        return hace_falta <= hay ? 0 : std::max(hace_falta, std::min(2 * hay, opciones.maximo_cola)) - hay;
    };
    if (!hacer_sitio(crece()) || c.cerrado) {
        ++cuenta.descartados;
        return;
    }
    if (size_t mas = crece()) c.pendiente.reserve(c.pendiente.capacity() + mas);
    bool estaba_vacia = c.pendiente.empty();
    agregar_trama(c.pendiente, tipo, a, b);
    cuenta.en_colas += trama;
    recontar(c);
    if (estaba_vacia) c.despertar.cancel();
}

void ServidorRelevo::Interior::recontar(Cliente& c) {
    const size_t ahora = c.pendiente.capacity() + c.enviando.capacity();
    cuenta.retenidos += ahora - c.colas_contadas;  // modular: a decrease subtracts
    c.colas_contadas = ahora;
}

// Held and not already on its way back.
size_t ServidorRelevo::Interior::en_uso_de_memoria() const {
    const size_t retenidos = cuenta.retenidos;
    return retenidos > liberandose ? retenidos - liberandose : 0;
}

// Over the budget, whoever holds most waits longest: its queued frames go
// (whole frames); when what it holds is all being written, it does not read,
// and only closing it gives that back. False, with nothing done, when `falta`
// would not fit even so.
bool ServidorRelevo::Interior::hacer_sitio(size_t falta) {
    while (en_uso_de_memoria() + falta > opciones.presupuesto_colas) {
        Cliente* mayor = nullptr;
        size_t su_memoria = 0, liberable = 0;
        for (const auto& v : vivos) {
            if (v->cerrado) continue;
            const size_t m = v->memoria();
            liberable += m;
            if (m > su_memoria) {
                mayor = v.get();
                su_memoria = m;
            }
        }
        if (!mayor ||
            en_uso_de_memoria() - std::min(liberable, en_uso_de_memoria()) + falta > opciones.presupuesto_colas)
            return false;
        if (mayor->pendiente.capacity() > 0) {
            if (!mayor->pendiente.empty()) ++cuenta.descartados;
            cuenta.en_colas -= mayor->pendiente.size();
            mayor->pendiente = std::vector<uint8_t>();  // `= {}` would keep the room
            recontar(*mayor);
            continue;
        }
        anotar(mayor->nombre + " cerrado: no lee y retiene " + std::to_string(su_memoria / 1024) + " KiB");
        ++cuenta.cerrados_por_memoria;
        mayor->liberando = su_memoria;
        liberandose += su_memoria;
        mayor->cerrar();
    }
    return true;
}

void ServidorRelevo::Interior::reenviar(Cliente& de, std::span<const uint8_t> cuerpo) {
    LlavePublica destino;
    std::copy_n(cuerpo.begin(), 32, destino.bytes.begin());
    auto paquete = cuerpo.subspan(32);
    if (auto it = por_llave.find(destino); it != por_llave.end()) {
        if (abre_conexion(paquete) && !admitir_apertura(de, destino)) {
            ++cuenta.aperturas_frenadas;
            return;
        }
        // The source is the sender's proven key: it cannot be chosen by the sender.
        size_t antes = cuenta.descartados;
        encolar(*it->second, TipoTrama::recibido, de.llave.bytes, paquete);
        if (cuenta.descartados == antes) ++cuenta.reenviados;
        return;
    }
    // A flood towards an absent key earns a bounded trickle of answers.
    auto ahora = reloj::now();
    std::chrono::duration<double> pasado = ahora - de.fichas_momento;
    de.fichas = std::min(opciones.ausentes_rafaga, de.fichas + pasado.count() * opciones.ausentes_por_segundo);
    de.fichas_momento = ahora;
    if (de.fichas < 1) {
        ++cuenta.ausentes_callados;
        return;
    }
    de.fichas -= 1;
    ++cuenta.ausentes;
    encolar(de, TipoTrama::par_ausente, destino.bytes);
}

// Counted by where the sender is, not by its key: fresh keys cost nothing.
bool ServidorRelevo::Interior::admitir_apertura(const Cliente& de, const LlavePublica& destino) {
    const auto ahora = reloj::now();
    const double rafaga = opciones.aperturas_rafaga, ritmo = opciones.aperturas_por_segundo;
    auto llena = [&](const Cubeta& c) {
        return c.fichas + std::chrono::duration<double>(ahora - c.momento).count() * ritmo >= rafaga;
    };
    std::string clave = clave_de_cliente(de.origen.address());
    clave.append(reinterpret_cast<const char*>(destino.bytes.data()), destino.bytes.size());
    auto it = aperturas.find(clave);
    if (it == aperturas.end()) {
        // Idle pairs are forgotten, at most once a second: a full table costs no scan per packet.
        if (aperturas.size() >= MAXIMO_CUBETAS_APERTURA && ahora - aperturas_podadas >= std::chrono::seconds(1)) {
            aperturas_podadas = ahora;
            std::erase_if(aperturas, [&](const auto& p) { return llena(p.second); });
        }
        if (aperturas.size() >= MAXIMO_CUBETAS_APERTURA) return true;
        it = aperturas.emplace(std::move(clave), Cubeta{rafaga, ahora}).first;
    }
    Cubeta& c = it->second;
    c.fichas = std::min(rafaga, c.fichas + std::chrono::duration<double>(ahora - c.momento).count() * ritmo);
    c.momento = ahora;
    if (c.fichas < 1) return false;
    c.fichas -= 1;
    return true;
}

awaitable<void> ServidorRelevo::Interior::leer(std::shared_ptr<Cliente> c) {
    co_await asio::this_coro::throw_if_cancelled(false);
    for (;;) {
        for (;;) {
            auto medida = medir_trama(c->datos());
            if (!medida) {
                anotar(c->nombre + ": " + medida.error().mostrar());
                c->cerrar();
                co_return;
            }
            if (*medida == 0) break;
            Trama t = leer_trama(c->datos());
            switch (t.tipo) {
                case TipoTrama::enviar:
                    if (t.cuerpo.size() >= 32) reenviar(*c, t.cuerpo);
                    break;
                case TipoTrama::ping:
                    if (t.cuerpo.size() <= MAXIMO_PING) encolar(*c, TipoTrama::pong, t.cuerpo);
                    break;
                default:  // pong, and anything only a newer client would send
                    break;
            }
            c->buffer.consume(*medida);
        }
        if (!co_await c->flujo.leer(c->buffer)) break;
        c->ultimo_recibido = reloj::now();
    }
    c->cerrar();
}

awaitable<void> ServidorRelevo::Interior::escribir(std::shared_ptr<Cliente> c) {
    co_await asio::this_coro::throw_if_cancelled(false);
    // Two buffers take turns: one being written, one being filled.
    auto& enviando = c->enviando;
    while (!c->cerrado) {
        if (c->pendiente.empty()) {
            c->despertar.expires_at(reloj::time_point::max());
            co_await c->despertar.async_wait(USAR);
            continue;
        }
        enviando.swap(c->pendiente);
        c->pendiente.clear();
        // The TLS records are made before the wait: room for them first.
        if (!hacer_sitio(registros_por_hacer(enviando.size(), c->flujo.memoria_salida())) || c->cerrado) {
            ++cuenta.descartados;
            cuenta.en_colas -= enviando.size();
            enviando.clear();
            continue;
        }
        c->escribiendo = true;
        auto escrito = co_await c->flujo.escribir(enviando);
        c->escribiendo = false;
        cuenta.en_colas -= enviando.size();
        // The room stays while the client is busy (a bulk stream then
        // allocates nothing per write; it is counted in the budget), and goes
        // once it is quiet.
        enviando.clear();
        recontar(*c);
        if (!escrito) break;
    }
    c->cerrar();
}

awaitable<void> ServidorRelevo::Interior::vigilar(std::shared_ptr<Cliente> c) {
    co_await asio::this_coro::throw_if_cancelled(false);
    while (!c->cerrado) {
        c->vigia.expires_after(opciones.limite_silencio / 4);
        auto [e] = co_await c->vigia.async_wait(USAR);
        if (e) break;
        if (reloj::now() - c->ultimo_recibido > opciones.limite_silencio) {
            anotar(c->llave.abreviada() + " callado demasiado tiempo");
            break;
        }
        // Between bursts, write buffers are not kept for long.
        if (!c->escribiendo && c->pendiente.empty()) {
            c->pendiente = std::vector<uint8_t>();
            c->enviando = std::vector<uint8_t>();
            recontar(*c);
            c->flujo.soltar_memoria();
            if (c->buffer.size() == 0) c->buffer.shrink_to_fit();
        }
    }
    c->cerrar();
}

awaitable<void> ServidorRelevo::Interior::servir_stun(udp::socket& s) {
    std::array<uint8_t, 1500> buf;
    udp::endpoint de;
    while (!detenido) {
        auto [e, n] = co_await s.async_receive_from(asio::buffer(buf), de, USAR);
        if (detenido || !s.is_open()) break;
        if (e) continue;  // ICMP errors of earlier answers and the like
        // Answers are no bigger than requests, yet a forged source could
        // still be sent a stream of them: a few per second per source.
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(reloj::now().time_since_epoch()).count();
        if (stun_por_fuente.admitir(clave_de_cliente(de.address()), ms) != LimitadorVentana::Admision::si) {
            ++cuenta.stun_callados;
            continue;
        }
        if (auto r = responder_stun(std::span(buf.data(), n), de)) {
            ++cuenta.stun;
            co_await s.async_send_to(asio::buffer(*r), de, USAR);
        }
    }
}

// ---------------------------------------------------------------------------

Resultado<std::unique_ptr<ServidorRelevo>> ServidorRelevo::crear(OpcionesRelevo opciones) {
    if (sodium_init() < 0) return Error("libsodium no pudo iniciarse");
    auto in = std::make_shared<Interior>(std::move(opciones));
    if (auto r = in->preparar(); !r) return r.error();
    return std::unique_ptr<ServidorRelevo>(new ServidorRelevo(std::move(in)));
}

ServidorRelevo::ServidorRelevo(std::shared_ptr<Interior> in) : in_(std::move(in)) {}

ServidorRelevo::~ServidorRelevo() { detener(); }

void ServidorRelevo::iniciar() {
    if (in_->hilo.joinable()) return;
    asio::co_spawn(in_->io, in_->aceptar(), asio::detached);
    asio::co_spawn(in_->io, in_->servir_stun(in_->stun1), asio::detached);
    asio::co_spawn(in_->io, in_->servir_stun(in_->stun2), asio::detached);
    in_->anotar("escuchando en " + texto_de(in_->aceptador.local_endpoint()) + ", STUN en UDP " +
                std::to_string(puerto_stun()) + " y " + std::to_string(puerto_stun2()));
    in_->hilo = std::thread([in = in_] { in->io.run(); });
}

void ServidorRelevo::detener() {
    asio::post(in_->io, [in = in_] {
        if (in->detenido) return;
        in->detenido = true;
        error_code e;
        in->aceptador.close(e);
        in->stun1.close(e);
        in->stun2.close(e);
        for (auto& c : in->vivos) c->cerrar();
        in->trabajo.reset();
    });
    if (in_->hilo.joinable()) {
        in_->hilo.join();
    } else {
        in_->io.restart();
        in_->io.run();
    }
}

uint16_t ServidorRelevo::puerto() const {
    error_code e;
    return in_->aceptador.local_endpoint(e).port();
}
uint16_t ServidorRelevo::puerto_stun() const {
    error_code e;
    return in_->stun1.local_endpoint(e).port();
}
uint16_t ServidorRelevo::puerto_stun2() const {
    error_code e;
    return in_->stun2.local_endpoint(e).port();
}

EstadisticasRelevo ServidorRelevo::estadisticas() const {
    const auto& c = in_->cuenta;
    return {c.conexiones,        c.autenticados, c.rechazadas,    c.reenviados, c.descartados, c.ausentes,
            c.ausentes_callados, c.stun,         c.stun_callados, c.en_colas,   c.retenidos,   c.cerrados_por_memoria,
            c.aperturas_frenadas};
}

}  // namespace brinvel
