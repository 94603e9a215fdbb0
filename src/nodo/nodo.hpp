// The peer-to-peer QUIC endpoint as the rest of the program sees it: peers are
// named by Ed25519 public keys, reached through one relay and, when the
// network allows, directly. These interfaces have two implementations: the
// real one (ngtcp2 + GnuTLS over the magic socket, nodo_quic.hpp) and an
// in-memory fake for tests (tests/dobles/nodo_falso.hpp).
#pragma once

#include "base/error.hpp"
#include "proto/marco.hpp"
#include "proto/stun.hpp"
#include "rutas/llave_par.hpp"
#include "rutas/mapeo_puertos.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel::nodo {

namespace asio = boost::asio;

// The relay: its HTTPS base address, and its two UDP ports that answer STUN
// (the first is its QUIC port) on the same host.
struct DireccionRelevo {
    std::string url;
    uint16_t puerto_quic = PUERTO_RELEVO_QUIC;
    uint16_t puerto_stun2 = PUERTO_STUN_SECUNDARIO;  // 0: none
};

// How to reach a peer: its key and the relay it listens on.
struct DireccionNodo {
    LlavePublica llave;
    std::optional<std::string> url_relevo;
};

// One path of a connection.
struct Camino {
    bool directo = false;  // UDP between the two computers; false = relay
    std::chrono::nanoseconds rtt{0};
    std::optional<asio::ip::address> ip;  // the peer's address on a direct path
};

struct Caminos {
    std::optional<Camino> elegido;  // absent while no route is known yet
    std::vector<Camino> todos;
};

// The latest findings about this computer's network.
struct InformeRedNodo {
    bool udp_v4 = false;
    bool udp_v6 = false;
    bool ipv6_global = false;
    std::optional<bool> mapeo_varia_v4;  // absent: not measured
    std::optional<bool> mapeo_varia_v6;
    std::optional<asio::ip::udp::endpoint> publica_v4;
    std::optional<asio::ip::udp::endpoint> publica_v6;
};

// How a connection ended.
struct Cierre {
    enum class Tipo { aplicacion, transporte, inactividad };
    Tipo tipo = Tipo::aplicacion;
    bool local = false;  // this side closed it
    uint64_t codigo = 0;
    std::string motivo;

    std::string mostrar() const;
    bool operator==(const Cierre&) const = default;
};

// Stream halves are the framing's stream interfaces, so records go straight
// onto them (escribir_mensaje / leer_mensaje). Cancelling a wait throws
// asio::error::operation_aborted.
class FlujoEnvio : public FlujoEscritura {
public:
    // Completes once the stream has taken every byte.
    asio::awaitable<Resultado<void>> escribir_todo(std::span<const uint8_t> datos) override = 0;
    // Marks the end of the data; an error when the stream can no longer end.
    virtual asio::awaitable<Resultado<void>> terminar() = 0;
    // Abandons the stream; the peer's reads fail with `codigo`.
    virtual void reiniciar(uint64_t codigo) = 0;
    // Waits until the peer has taken a finished stream, or stopped it.
    virtual asio::awaitable<Resultado<void>> esperar_recibido() = 0;
    virtual int64_t id() const = 0;
};

class FlujoRecepcion : public FlujoLectura {
public:
    // Fills the whole buffer; fails when the stream ends first. A cancelled
    // read may have consumed part of the data.
    virtual asio::awaitable<Resultado<void>> leer_exacto(std::span<uint8_t> destino) = 0;
    // Reads what is there (at least one byte); 0 when the peer finished.
    asio::awaitable<Resultado<size_t>> leer_algo(std::span<uint8_t> destino) override = 0;
    // Tells the peer to stop sending.
    virtual void detener(uint64_t codigo) = 0;
    virtual int64_t id() const = 0;
};

using Envio = std::unique_ptr<FlujoEnvio>;
using Recepcion = std::unique_ptr<FlujoRecepcion>;

struct FlujoBi {
    Envio envio;
    Recepcion recepcion;
};

// One connection. Dropping the last handle closes it with code 0; streams keep
// their connection open while they live.
class Conexion {
public:
    virtual ~Conexion() = default;
    virtual LlavePublica llave_remota() const = 0;
    virtual Caminos caminos() const = 0;

    virtual asio::awaitable<Resultado<FlujoBi>> abrir_bi() = 0;
    virtual asio::awaitable<Resultado<FlujoBi>> aceptar_bi() = 0;
    virtual asio::awaitable<Resultado<Envio>> abrir_uni() = 0;
    virtual asio::awaitable<Resultado<Recepcion>> aceptar_uni() = 0;

    // Never waits; a datagram that cannot go now is dropped.
    virtual Resultado<void> enviar_datagrama(std::span<const uint8_t> datos) = 0;
    virtual asio::awaitable<Resultado<std::vector<uint8_t>>> recibir_datagrama() = 0;
    virtual size_t max_datagrama_para_pruebas() const = 0;

    virtual void cerrar(uint64_t codigo, std::string_view motivo) = 0;
    // Tells the endpoint that this incoming connection is past the
    // application's greeting: it no longer counts against the endpoint's
    // limit on connections that have proved nothing, nor is it closed at
    // that limit's deadline.
    virtual void saludo_recibido() {}
    // Completes when the connection has ended, whichever side ended it.
    virtual asio::awaitable<Cierre> cerrada() = 0;
    virtual std::optional<Cierre> cierre() const = 0;
};

// An incoming connection as it arrives, before its handshake is complete.
class Intento {
public:
    virtual ~Intento() = default;
    virtual asio::awaitable<Resultado<std::shared_ptr<Conexion>>> establecer() = 0;
};

// Incoming connections that have not yet passed the application's greeting
// (Conexion::saludo_recibido) cost memory before they have proved anything.
// At most this many are kept at once, shared fairly between peers: with every
// place taken, a newcomer takes the oldest place of the peer that holds the
// most, as long as that peer keeps at least as many as the newcomer then
// holds; otherwise the newcomer is refused at once with a QUIC close
// (CONNECTION_REFUSED), never queued. So one peer's many connections cannot
// keep another out.
inline constexpr size_t MAX_ENTRANTES_SIN_SALUDO = 64;
// An incoming connection still without its greeting this long after it came
// is closed: room for the peer's 4 s look for a direct path and its greeting.
inline constexpr std::chrono::seconds PLAZO_SALUDO{10};
// The reason of that close.
inline constexpr std::string_view MOTIVO_SIN_SALUDO = "sin saludo";
// The reason of the close of a place given up to another peer.
inline constexpr std::string_view MOTIVO_SIN_LUGAR = "sin lugar";
// A dial refused that way is tried again after this pause, until its caller gives up.
inline constexpr std::chrono::milliseconds PAUSA_TRAS_RECHAZO{100};

struct OpcionesNodo {
    bool solo_relevo = false;  // never look for direct paths
    uint16_t puerto_udp = 0;
    std::optional<std::string> ca_extra;  // extra CA file for the relay's TLS
    // While set to true every direct UDP packet is dropped in both ways.
    std::shared_ptr<std::atomic<bool>> cortar_udp;
    // Ask the router for a forwarded port (never when the relay runs on this
    // computer: then no router lies on the way).
    bool mapear_puertos = true;
    OpcionesMapeo mapeo;
    // Incoming connections must pass the application's greeting
    // (Conexion::saludo_recibido): at most MAX_ENTRANTES_SIN_SALUDO wait for
    // it at once, each at most PLAZO_SALUDO. Off for uses that speak on bare
    // connections.
    bool exigir_saludo = false;
    // Those two bounds; the program keeps them, tests narrow or widen them.
    size_t plazas_sin_saludo = MAX_ENTRANTES_SIN_SALUDO;
    std::chrono::milliseconds plazo_saludo = PLAZO_SALUDO;
};

// Threads and lifetime of the real endpoint. It runs on two threads of its
// own (hilo_nodo.hpp): one for its connections, one for its relay
// connection, which hand packets to each other once per batch. Every call
// completes on the executor of the coroutine that awaits it. Both threads
// are tied to the execution context behind the executor given to crear():
// - they live while the endpoint or any handle of it (connection, stream,
//   attempt) exists, so calls on handles still complete, with an error once
//   closed; dropping the endpoint closes it without waiting;
// - each is joined by a caller's thread, never by itself: once it has ended,
//   or at the latest when that context shuts down (its destructor), which
//   first stops and joins them and destroys the work they left queued. After
//   that, nothing of the endpoint touches the caller's context;
// - after cerrar() completes, nothing is delivered to the caller that it did
//   not ask for; a name look-up for the relay runs on the caller's context,
//   never on the endpoint's thread, so nothing blocking holds a close.
class Nodo {
public:
    virtual ~Nodo() = default;

    // Builds and binds the real endpoint.
    static Resultado<std::shared_ptr<Nodo>> crear(asio::any_io_executor ejecutor, const Secreto& secreto,
                                                  std::vector<std::string> alpns, DireccionRelevo relevo,
                                                  OpcionesNodo opciones = {});

    virtual LlavePublica llave_publica() const = 0;
    virtual Secreto secreto() const = 0;
    virtual DireccionNodo direccion() const = 0;

    virtual bool en_linea() const = 0;
    // Completes once the relay connection is up; may never complete.
    virtual asio::awaitable<void> esperar_en_linea() = 0;

    // The next incoming attempt, or null once the endpoint is closed.
    virtual asio::awaitable<std::shared_ptr<Intento>> aceptar() = 0;
    virtual asio::awaitable<Resultado<std::shared_ptr<Conexion>>> marcar(DireccionNodo destino, std::string alpn) = 0;
    // True when the latest dial towards `par` was refused by that peer for
    // having no place for it, and none has reached it since: the peer is
    // there, only too busy. From any thread.
    virtual bool rechazado_por_carga(const LlavePublica& par) const {
        (void)par;
        return false;
    }

    virtual std::optional<InformeRedNodo> informe_red() const = 0;

    // Closes every connection and the endpoint, and waits for that to finish.
    virtual asio::awaitable<void> cerrar() = 0;
};

}  // namespace brinvel::nodo
