#include "nodo/relevo_cliente.hpp"

#include "asincronia/cola.hpp"
#include "base/sistema.hpp"
#include "base/texto.hpp"
#include "proto/relevo_protocolo.hpp"
#include "tls/flujo_tls.hpp"
#include "tls/http_tls.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <variant>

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

// One-shot wake-up of one waiting coroutine.
using Senal = asio::experimental::concurrent_channel<void(error_code)>;

namespace {

constexpr auto USAR = asio::as_tuple(asio::use_awaitable);
// A write buffer keeps its room for the next batch up to this size; one that
// a burst grew past it is given back.
constexpr size_t MAXIMO_LOTE_RETENIDO = 1024 * 1024;

// A wake-up for the one coroutine that waits on the other side of a batch
// hand-off; wakes given while it is not waiting merge into one. Built on
// cola<T>, which keeps a wake that raced a cancelled wait (Boost 1.81's
// concurrent_channel would refuse every later wake after one).
struct Aviso {
    Aviso() {
        auto [e, r] = cola<std::monostate>(1);
        emisor = std::move(e);
        receptor = std::move(r);
    }
    void dar() { emisor.enviar({}); }
    // False once closed.
    awaitable<bool> esperar() {
        auto v = co_await receptor.recibir();
        co_return v.has_value();
    }
    void cerrar() { receptor.cerrar(); }

    EmisorCola<std::monostate> emisor;
    ReceptorCola<std::monostate> receptor;
};

// Frames from any thread to the writer: appended to one buffer, which the
// writer takes whole for its next write. Woken only when it was empty.
struct Salida {
    std::mutex m;
    std::vector<uint8_t> tramas;  // whole frames
    size_t cuantas = 0;
    bool cerrada = false;
    Aviso aviso;
};

// Packets from the reader to the endpoint, one batch per read taken at once.
struct Entrada {
    std::mutex m;
    LoteRelevo pendiente;
    bool cerrada = false;
    Aviso aviso;
};

// One TLS connection to the relay, from its first byte to its close.
struct Enlace {
    Enlace(asio::strand<asio::any_io_executor> hebra, const asio::any_io_executor& consultas, ssl::context& ctx)
        : flujo(tcp::socket(hebra), ctx.native_handle()), resolutor(consultas), ultimo_recibido(reloj::now()) {}

    void cerrar() {
        resolutor.cancel();
        flujo.cerrar();
    }
    std::span<const uint8_t> datos() const {
        auto b = buffer.data();
        return {static_cast<const uint8_t*>(b.data()), b.size()};
    }

    FlujoTls flujo;
    tcp::resolver resolutor;
    beast::flat_buffer buffer;
    reloj::time_point ultimo_recibido;
    bool vencido = false;  // the connection deadline closed it
};

}  // namespace

struct ClienteRelevo::Interior : std::enable_shared_from_this<Interior> {
    Interior(asio::any_io_executor ex, asio::any_io_executor consultas_, std::string url_,
             const std::array<uint8_t, 32>& semilla, std::optional<std::string> ca, TiemposClienteRelevo t)
        : hebra(asio::make_strand(ex)),
          consultas(std::move(consultas_)),
          url(std::move(url_)),
          ca_extra(std::move(ca)),
          tiempos(t),
          espera_reconexion(hebra) {
        crypto_sign_seed_keypair(llave.bytes.data(), secreta.data(), semilla.data());
    }
    ~Interior() { sodium_memzero(secreta.data(), secreta.size()); }

    awaitable<void> bucle();
    awaitable<Resultado<void>> sesion(std::optional<reloj::time_point>& en_linea_desde);
    awaitable<Resultado<size_t>> leer_una_trama(Enlace& e);
    awaitable<void> leer(std::shared_ptr<Enlace> e);
    awaitable<void> escribir(std::shared_ptr<Enlace> e);
    awaitable<void> latir(std::shared_ptr<Enlace> e);
    void manejar(const Trama& t, LoteRelevo& llegados);
    void entregar(LoteRelevo& llegados);
    // Appends frames with `agregar(Salida&)` under the lock; nothing once closed.
    template <class F>
    void encolar(F&& agregar);
    void encolar_trama(TipoTrama tipo, std::span<const uint8_t> cuerpo);
    void cerrar_colas();
    void vaciar_salida();
    static awaitable<bool> tomar_lote(std::shared_ptr<Interior> in, LoteRelevo& lote);
    void poner_en_linea(std::optional<udp::endpoint> observada);
    void informar(const Error& e);

    asio::strand<asio::any_io_executor> hebra;
    const asio::any_io_executor consultas;  // name look-ups
    const std::string url;
    const std::optional<std::string> ca_extra;
    const TiemposClienteRelevo tiempos;
    LlavePublica llave;
    std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secreta{};

    Salida salida;
    Entrada entrada;
    // recibir() takes packets one at a time from here (one call at a time).
    LoteRelevo en_mano;
    size_t en_mano_leidos = 0;
    std::atomic<bool> en_linea{false};
    std::atomic<int64_t> rtt_ns{0};
    std::atomic<bool> detenido{false};
    std::atomic<bool> iniciado{false};

    mutable std::mutex m;  // guards the fields below
    std::optional<udp::endpoint> observada;
    std::function<void(const LlavePublica&)> aviso_ausente;
    std::vector<std::shared_ptr<Senal>> esperando_linea;

    // Only on the strand.
    std::shared_ptr<Enlace> enlace_actual;
    asio::steady_timer espera_reconexion;
    std::string ultimo_error;
};

// ---------------------------------------------------------------------------

std::shared_ptr<ClienteRelevo> ClienteRelevo::crear(asio::any_io_executor ejecutor, std::string url_relevo,
                                                    std::array<uint8_t, 32> semilla_ed25519,
                                                    std::optional<std::string> ca_extra, TiemposClienteRelevo tiempos,
                                                    std::optional<asio::any_io_executor> consultas) {
    if (sodium_init() < 0) std::abort();
    auto para_consultas = consultas.value_or(ejecutor);
    auto in = std::make_shared<Interior>(std::move(ejecutor), std::move(para_consultas), std::move(url_relevo),
                                         semilla_ed25519, std::move(ca_extra), tiempos);
    sodium_memzero(semilla_ed25519.data(), semilla_ed25519.size());
    return std::shared_ptr<ClienteRelevo>(new ClienteRelevo(std::move(in)));
}

ClienteRelevo::ClienteRelevo(std::shared_ptr<Interior> in) : in_(std::move(in)) {}

ClienteRelevo::~ClienteRelevo() { detener(); }

void ClienteRelevo::iniciar() {
    if (in_->detenido || in_->iniciado.exchange(true)) return;
    asio::co_spawn(in_->hebra, in_->bucle(), asio::detached);
}

void ClienteRelevo::detener() {
    if (in_->detenido.exchange(true)) return;
    in_->cerrar_colas();
    asio::post(in_->hebra, [in = in_] {
        if (in->enlace_actual) in->enlace_actual->cerrar();
        in->espera_reconexion.cancel();
    });
}

const LlavePublica& ClienteRelevo::llave() const { return in_->llave; }

bool ClienteRelevo::en_linea() const { return in_->en_linea; }

awaitable<void> ClienteRelevo::esperar_en_linea() {
    auto in = in_;
    auto aviso = std::make_shared<Senal>(co_await asio::this_coro::executor, 1);
    {
        std::lock_guard l(in->m);
        if (in->en_linea) co_return;
        in->esperando_linea.push_back(aviso);
    }
    co_await aviso->async_receive(asio::use_awaitable);
}

void ClienteRelevo::enviar(const LlavePublica& destino, std::span<const uint8_t> paquete) {
    enviar_varios(destino, paquete, paquete.size());
}

void ClienteRelevo::enviar_varios(const LlavePublica& destino, std::span<const uint8_t> datos, size_t segmento) {
    if (!in_->en_linea || datos.empty() || segmento == 0) return;
    in_->encolar([&](Salida& s) {
        for (size_t off = 0; off < datos.size() && s.cuantas < CAPACIDAD_SALIDA; off += segmento) {
            auto paquete = datos.subspan(off, std::min(segmento, datos.size() - off));
            if (paquete.size() > MAXIMO_PAQUETE_RELEVO) continue;
            agregar_trama(s.tramas, TipoTrama::enviar, destino.bytes, paquete);
            ++s.cuantas;
        }
    });
}

awaitable<bool> ClienteRelevo::Interior::tomar_lote(std::shared_ptr<Interior> in, LoteRelevo& lote) {
    lote.limpiar();
    for (;;) {
        {
            std::lock_guard l(in->entrada.m);
            if (in->entrada.cerrada) co_return false;
            if (!in->entrada.pendiente.empty()) {
                lote.intercambiar(in->entrada.pendiente);
                co_return true;
            }
        }
        if (!co_await in->entrada.aviso.esperar()) co_return false;
    }
}

awaitable<bool> ClienteRelevo::recibir_lote(LoteRelevo& lote) { return Interior::tomar_lote(in_, lote); }

awaitable<std::optional<PaqueteRelevo>> ClienteRelevo::recibir() {
    auto in = in_;
    for (;;) {
        if (in->detenido) co_return std::nullopt;
        if (in->en_mano_leidos < in->en_mano.size()) {
            size_t i = in->en_mano_leidos++;
            auto d = in->en_mano.datos(i);
            co_return PaqueteRelevo{in->en_mano.origen(i), std::vector<uint8_t>(d.begin(), d.end())};
        }
        in->en_mano_leidos = 0;
        if (!co_await Interior::tomar_lote(in, in->en_mano)) co_return std::nullopt;
    }
}

std::chrono::nanoseconds ClienteRelevo::rtt() const { return std::chrono::nanoseconds(in_->rtt_ns.load()); }

std::optional<udp::endpoint> ClienteRelevo::direccion_observada() const {
    std::lock_guard l(in_->m);
    return in_->observada;
}

void ClienteRelevo::al_par_ausente_para_pruebas(std::function<void(const LlavePublica&)> aviso) {
    std::lock_guard l(in_->m);
    in_->aviso_ausente = std::move(aviso);
}

// ---------------------------------------------------------------------------

void ClienteRelevo::Interior::informar(const Error& e) {
    // One line per change of trouble, not one per retry.
    std::string texto = e.mostrar();
    if (texto == ultimo_error) return;
    ultimo_error = texto;
    std::fprintf(stderr, "relevo: %s\n", texto.c_str());
}

template <class F>
void ClienteRelevo::Interior::encolar(F&& agregar) {
    bool avisar = false;
    {
        std::lock_guard l(salida.m);
        if (salida.cerrada) return;
        bool vacia = salida.tramas.empty();
        agregar(salida);
        avisar = vacia && !salida.tramas.empty();
    }
    if (avisar) salida.aviso.dar();
}

void ClienteRelevo::Interior::encolar_trama(TipoTrama tipo, std::span<const uint8_t> cuerpo) {
    encolar([&](Salida& s) {
        if (s.cuantas >= CAPACIDAD_SALIDA) return;
        agregar_trama(s.tramas, tipo, cuerpo);
        ++s.cuantas;
    });
}

void ClienteRelevo::Interior::vaciar_salida() {
    std::lock_guard l(salida.m);
    salida.tramas.clear();
    salida.cuantas = 0;
}

void ClienteRelevo::Interior::cerrar_colas() {
    {
        std::lock_guard l(entrada.m);
        entrada.cerrada = true;
        entrada.pendiente = {};
    }
    entrada.aviso.cerrar();
    {
        std::lock_guard l(salida.m);
        salida.cerrada = true;
        salida.tramas = {};
        salida.cuantas = 0;
    }
    salida.aviso.cerrar();
}

// What one read brought goes to the endpoint as one batch: handed over
// whole when the endpoint has taken the last one, else appended to it.
void ClienteRelevo::Interior::entregar(LoteRelevo& llegados) {
    if (llegados.empty()) return;
    bool avisar = false;
    {
        std::lock_guard l(entrada.m);
        if (!entrada.cerrada) {
            avisar = entrada.pendiente.empty();
            if (avisar)
                entrada.pendiente.intercambiar(llegados);
            else if (entrada.pendiente.size() < CAPACIDAD_ENTRADA)
                entrada.pendiente.agregar_de(llegados, 0, CAPACIDAD_ENTRADA - entrada.pendiente.size());
        }
    }
    llegados.limpiar();
    if (avisar) entrada.aviso.dar();
}

void ClienteRelevo::Interior::poner_en_linea(std::optional<udp::endpoint> obs) {
    std::vector<std::shared_ptr<Senal>> avisar;
    {
        std::lock_guard l(m);
        observada = obs;
        en_linea = true;
        avisar.swap(esperando_linea);
    }
    for (auto& a : avisar) a->try_send(error_code{});
}

awaitable<void> ClienteRelevo::Interior::bucle() {
    auto yo = shared_from_this();
    auto espera = tiempos.espera_minima;
    while (!detenido) {
        std::optional<reloj::time_point> en_linea_desde;
        auto r = co_await sesion(en_linea_desde);
        en_linea = false;
        enlace_actual.reset();
        if (detenido) break;
        if (!r) informar(r.error());
        // Back quickly after a connection that lasted; one dropped at once (say,
        // by another endpoint with the same key) keeps the pause growing.
        if (en_linea_desde && reloj::now() - *en_linea_desde >= tiempos.espera_maxima) espera = tiempos.espera_minima;
        // ±25 % so that many endpoints do not come back in step after a relay restart.
        auto ms = espera.count();
        auto variacion = ms / 2 > 0 ? static_cast<long>(randombytes_uniform(static_cast<uint32_t>(ms / 2 + 1))) : 0L;
        espera_reconexion.expires_after(std::chrono::milliseconds(ms - ms / 4 + variacion));
        co_await espera_reconexion.async_wait(USAR);
        espera = std::min(espera * 2, tiempos.espera_maxima);
    }
}

awaitable<Resultado<size_t>> ClienteRelevo::Interior::leer_una_trama(Enlace& e) {
    for (;;) {
        auto medida = medir_trama(e.datos());
        if (!medida) co_return medida.error();
        if (*medida) co_return *medida;
        if (auto n = co_await e.flujo.leer(e.buffer); !n) co_return n.error();
    }
}

awaitable<Resultado<void>> ClienteRelevo::Interior::sesion(std::optional<reloj::time_point>& en_linea_desde) {
    using namespace asio::experimental::awaitable_operators;
    auto url_leida = leer_url_relevo(url);
    if (!url_leida) co_return url_leida.error();
    const UrlRelevo& u = *url_leida;

    ssl::context ctx(ssl::context::tls_client);
    ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                    ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    error_code ec;
    ctx.set_default_verify_paths(ec);
    if (ca_extra) {
        ctx.load_verify_file(*ca_extra, ec);
        if (ec) {
            const int fd = ::open(ca_extra->c_str(), O_RDONLY | O_CLOEXEC);
            const std::string motivo = fd < 0 ? texto_del_sistema(errno) : "no tiene certificados PEM válidos";
            if (fd >= 0) ::close(fd);
            co_return Error(motivo).contexto("no se pudo leer el certificado de CA " + *ca_extra);
        }
    }
    ctx.set_verify_mode(ssl::verify_peer);

    auto e = std::make_shared<Enlace>(hebra, consultas, ctx);
    enlace_actual = e;
    // The certificate must name the host: its DNS name, or the IP address the URL gives.
    asio::ip::make_address(u.host, ec);
    SSL* ssl = e->flujo.ssl();
    const bool es_ip = !ec;
    if (es_ip ? !X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), u.host.c_str())
              : !SSL_set_tlsext_host_name(ssl, u.host.c_str()) || !SSL_set1_host(ssl, u.host.c_str()))
        co_return Error("no se pudo indicar el nombre del servidor");

    // One deadline for everything before online: a silent server cannot hold us.
    asio::steady_timer plazo(hebra, tiempos.plazo_conexion);
    plazo.async_wait([e](error_code er) {
        if (er) return;
        e->vencido = true;
        e->cerrar();
    });
    struct Cancelar {
        asio::steady_timer& t;
        ~Cancelar() { t.cancel(); }
    } cancelar{plazo};
    auto fallo = [&](Error err) -> Error {
        if (e->vencido) return Error("el relevo no contestó a tiempo");
        return err;
    };
    const std::string destino = u.host + ":" + u.puerto;

    auto [er1, puntos] = co_await e->resolutor.async_resolve(u.host, u.puerto, USAR);
    if (er1) co_return fallo(Error(texto_del_sistema(er1))).contexto("no se encontró " + u.host);
    if (detenido) co_return Error("detenido");
    auto [er2, conectado] = co_await asio::async_connect(e->flujo.socket(), puntos, USAR);
    if (er2) co_return fallo(Error(texto_del_sistema(er2))).contexto("no se pudo conectar con el relevo " + destino);
    (void)conectado;
    e->flujo.socket().set_option(tcp::no_delay(true), ec);
    if (auto r = co_await e->flujo.saludar(FlujoTls::Lado::cliente); !r)
        co_return fallo(r.error()).contexto("TLS con el relevo " + destino);

    http::request<http::empty_body> pedido{http::verb::get, u.ruta, 11};
    pedido.set(http::field::host,
               u.host.find(':') != std::string::npos ? "[" + u.host + "]:" + u.puerto : u.host + ":" + u.puerto);
    pedido.set(http::field::user_agent, "Brinvel/1.0.3");
    pedido.set(http::field::connection, "Upgrade");
    pedido.set(http::field::upgrade, PROTOCOLO_RELEVO);
    if (auto r = co_await escribir_http(e->flujo, pedido); !r)
        co_return fallo(r.error()).contexto("el relevo " + destino);
    http::response_parser<http::empty_body> lector;
    lector.header_limit(8 * 1024);
    if (auto r = co_await leer_encabezado_http(e->flujo, e->buffer, lector); !r)
        co_return fallo(r.error()).contexto("el relevo " + destino);
    const auto& respuesta = lector.get();
    if (respuesta.result() != http::status::switching_protocols ||
        minusculas_texto(respuesta[http::field::upgrade]) != PROTOCOLO_RELEVO)
        co_return Error("respuesta HTTP " + std::to_string(respuesta.result_int()))
            .contexto("el relevo " + destino + " no aceptó la conexión");

    auto medida = co_await leer_una_trama(*e);
    if (!medida) co_return fallo(medida.error()).contexto("el relevo " + destino);
    Trama t = leer_trama(e->datos());
    if (t.tipo != TipoTrama::desafio || t.cuerpo.size() != TAMANO_DESAFIO)
        co_return Error("el relevo " + destino + " no envió su desafío");
    auto mensaje = mensaje_a_firmar(t.cuerpo);
    e->buffer.consume(*medida);
    std::array<uint8_t, TAMANO_FIRMA> firma;
    crypto_sign_detached(firma.data(), nullptr, mensaje.data(), mensaje.size(), secreta.data());
    std::vector<uint8_t> identidad;
    agregar_trama(identidad, TipoTrama::identidad, llave.bytes, firma);
    const auto prueba_enviada = reloj::now();
    if (auto r = co_await e->flujo.escribir(identidad); !r) co_return fallo(r.error()).contexto("el relevo " + destino);

    medida = co_await leer_una_trama(*e);
    if (!medida) co_return fallo(medida.error()).contexto("el relevo " + destino + " no aceptó la llave");
    t = leer_trama(e->datos());
    if (t.tipo != TipoTrama::bienvenida) co_return Error("el relevo " + destino + " no aceptó la llave");
    rtt_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(reloj::now() - prueba_enviada).count();
    auto observada = decodificar_direccion(t.cuerpo);
    e->buffer.consume(*medida);
    plazo.cancel();
    if (detenido || e->vencido) co_return Error("detenido");

    // Frames queued for an earlier connection are stale now.
    vaciar_salida();
    e->ultimo_recibido = reloj::now();
    poner_en_linea(observada);
    en_linea_desde = reloj::now();
    ultimo_error.clear();

    co_await (leer(e) || escribir(e) || latir(e));
    e->cerrar();
    co_return Error("se perdió la conexión con el relevo " + destino);
}

void ClienteRelevo::Interior::manejar(const Trama& t, LoteRelevo& llegados) {
    switch (t.tipo) {
        case TipoTrama::recibido:
            if (t.cuerpo.size() >= 32 && llegados.size() < CAPACIDAD_ENTRADA) {
                LlavePublica origen;
                std::copy_n(t.cuerpo.begin(), 32, origen.bytes.begin());
                llegados.agregar(origen, t.cuerpo.subspan(32));
            }
            break;
        case TipoTrama::par_ausente:
            if (t.cuerpo.size() == 32) {
                LlavePublica k;
                std::copy_n(t.cuerpo.begin(), 32, k.bytes.begin());
                std::function<void(const LlavePublica&)> aviso;
                {
                    std::lock_guard l(m);
                    aviso = aviso_ausente;
                }
                if (aviso) aviso(k);
            }
            break;
        case TipoTrama::ping:
            if (t.cuerpo.size() <= MAXIMO_PING) encolar_trama(TipoTrama::pong, t.cuerpo);
            break;
        default:  // pong needs nothing more; unknown types come from newer servers
            break;
    }
}

awaitable<void> ClienteRelevo::Interior::leer(std::shared_ptr<Enlace> e) {
    co_await asio::this_coro::throw_if_cancelled(false);
    LoteRelevo llegados;  // the packets of one read
    for (;;) {
        bool mal = false;
        for (;;) {
            auto medida = medir_trama(e->datos());
            if (!medida) {
                informar(medida.error().contexto("el relevo envió una trama no válida"));
                mal = true;
                break;
            }
            if (*medida == 0) break;
            manejar(leer_trama(e->datos()), llegados);
            e->buffer.consume(*medida);
        }
        entregar(llegados);
        if (mal) break;
        if (!co_await e->flujo.leer(e->buffer)) break;
        e->ultimo_recibido = reloj::now();
    }
    e->cerrar();
}

awaitable<void> ClienteRelevo::Interior::escribir(std::shared_ptr<Enlace> e) {
    co_await asio::this_coro::throw_if_cancelled(false);
    // Two buffers take turns: one being written, one being filled.
    std::vector<uint8_t> lote;
    for (;;) {
        lote.clear();
        {
            std::lock_guard l(salida.m);
            lote.swap(salida.tramas);
            salida.cuantas = 0;
        }
        if (lote.empty()) {
            bool sigue = false;
            try {
                sigue = co_await salida.aviso.esperar();
            } catch (const boost::system::system_error&) {  // the session is ending
            }
            if (!sigue) break;
            continue;
        }
        if (!co_await e->flujo.escribir(lote)) break;
        if (lote.capacity() > MAXIMO_LOTE_RETENIDO) lote = {};
    }
    e->cerrar();
}

awaitable<void> ClienteRelevo::Interior::latir(std::shared_ptr<Enlace> e) {
    co_await asio::this_coro::throw_if_cancelled(false);
    asio::steady_timer t(hebra);
    const auto paso = std::min(tiempos.latido, tiempos.silencio_maximo / 2);
    for (;;) {
        t.expires_after(paso);
        auto [er] = co_await t.async_wait(USAR);
        if (er) break;
        auto silencio = reloj::now() - e->ultimo_recibido;
        if (silencio >= tiempos.silencio_maximo) {
            informar(Error("el relevo dejó de responder"));
            break;
        }
        if (silencio >= tiempos.latido) encolar_trama(TipoTrama::ping, {});
    }
    e->cerrar();
}

}  // namespace brinvel
