// The one shared state of the process, behind one mutex, and the handle that
// every screen, task and thread holds to reach it and to ask for a repaint.
//
// The lock is held only for short synchronous work and never across a wait:
// prefer `modificar` / `con_estado`, which take a callable and release before
// returning. A `GuardiaEstado` from `bloquear_estado` cannot be copied or
// moved, aborts the process if released on another thread than the one that
// took it (a coroutine resumed elsewhere after a co_await), and aborts if the
// same thread locks Estado twice.
#pragma once

#include "asincronia/tarea.hpp"
#include "asincronia/una_vez.hpp"
#include "captura/imagen.hpp"
#include "directorio/en_directorio.hpp"
#include "estado/accesos.hpp"
#include "estado/consola.hpp"
#include "estado/contexto_ui.hpp"
#include "estado/registros.hpp"
#include "estado/sesion.hpp"
#include "proto/mensaje.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace brinvel {

namespace nodo {
class Nodo;
}
class TexturaUi;
struct Conversacion;

// The helped computer's screen as the technician sees it: its displays and
// the one shown, its latest picture, texture and size, and its pointer.
struct VistaRemota {
    std::vector<Pantalla> pantallas_remotas;
    uint32_t pantalla_elegida = 0;
    std::shared_ptr<Lienzo> imagen_remota = std::make_shared<Lienzo>();
    std::shared_ptr<TexturaUi> textura_remota;
    uint32_t ancho_remoto = 0;
    uint32_t alto_remoto = 0;
    std::optional<std::pair<float, float>> puntero_remoto;
};

// Who is connected or on the way, on either side: the helped computer's
// request, reservation and session; the technician's attempt, phase and
// session, and the remembered flag its history entry must take.
struct Sesiones {
    std::optional<Solicitud> solicitud;
    // The incoming handshake that holds the slot between its busy check and
    // its session (or its giving up): busy for every other technician.
    std::optional<uint64_t> reserva_entrante;
    std::optional<Sesion> sesion_entrante;
    // The technician's connect attempt: each connect task reads it first,
    // "Cancelar" increments it; a task whose number changed leaves Estado alone.
    uint64_t intento_conexion = 0;
    FaseConexion fase;
    std::optional<Sesion> sesion_saliente;
    std::optional<std::pair<std::string, bool>> recordado_pendiente;
};

// The session's chat: its lines, how many are unread, and the frames asked
// for received lines. Emptied when a new session starts.
struct ChatSesion {
    std::vector<MensajeChat> chat;
    uint32_t no_leidos = 0;
    // Received chat lines' frames (see REPINTADO_CHAT): the earliest the next
    // may be drawn, and the one already asked for, if any.
    Instante proximo_repintado_chat{};
    std::optional<Instante> repintado_chat_pedido;
};

// The technician's terminal-and-assistant console: the transcript, the
// assistant's run and what it waits for. Reset together by reiniciar_consola.
struct ConsolaAsistente {
    std::vector<EntradaConsola> consola;
    std::vector<std::string> herramientas_pendientes;
    std::vector<std::string> comandos_manuales;
    // A text approves (the command to run), nothing or a dropped sender refuses.
    std::map<uint64_t, EmisorUnico<std::optional<std::string>>> aprobaciones_pendientes;
    std::shared_ptr<Conversacion> conversacion;
    std::optional<Tarea> tarea_asistente;
    uint64_t contador_entradas = 0;
    // Number of the assistant run allowed to change the transcript: a stop
    // or a reset moves it on, and a run that was stopped then changes nothing.
    uint64_t corrida_asistente = 0;
    bool ia_pensando = false;
};

// This computer on the network: its node, the address and code it is reached
// by, its session key and the wrong guesses at it, and whether it is listed
// and online.
struct EsteEquipo {
    std::shared_ptr<nodo::Nodo> nodo;
    std::string texto_red = "Iniciando…";
    std::optional<std::string> direccion;
    std::optional<std::string> codigo;
    std::string clave;
    std::optional<Instante> clave_creada;
    std::map<std::string, Intentos> intentos;
    EnDirectorio en_directorio = EnDirectorio::Activando;
    uint8_t en_linea = 2;  // 2 not known yet, 1 online, 0 local network only
};

struct Estado {
    // Destroyed bottom up: the node and the assistant's task before the
    // sessions, the remote texture last.
    VistaRemota vista;
    Sesiones sesiones;
    ChatSesion mensajes;
    ConsolaAsistente asistente;
    EsteEquipo equipo;
    std::vector<Acceso> accesos;
    std::vector<Transferencia> transferencias;
    std::vector<Aviso> avisos;
};

// The mutex and what it guards; reached only through GuardiaEstado.
class EstadoProtegido {
public:
    explicit EstadoProtegido(Estado inicial) : estado_(std::move(inicial)) {}

private:
    friend class GuardiaEstado;
    std::mutex cerrojo_;
    Estado estado_;
};

class GuardiaEstado {
public:
    explicit GuardiaEstado(EstadoProtegido& protegido);
    ~GuardiaEstado();
    GuardiaEstado(const GuardiaEstado&) = delete;
    GuardiaEstado& operator=(const GuardiaEstado&) = delete;
    GuardiaEstado(GuardiaEstado&&) = delete;
    GuardiaEstado& operator=(GuardiaEstado&&) = delete;

    Estado& operator*() const { return protegido_.estado_; }
    Estado* operator->() const { return &protegido_.estado_; }

private:
    EstadoProtegido& protegido_;
    std::thread::id hilo_;
};

// What every holder carries; copying it copies two shared handles.
struct Compartido {
    std::shared_ptr<EstadoProtegido> estado;
    std::shared_ptr<ContextoUi> contexto;  // may be null where nothing is drawn

    Compartido(Estado inicial, std::shared_ptr<ContextoUi> contexto);
    void pedir_repintado() const;
};

// Locks Estado until the guard goes away.
[[nodiscard]] inline GuardiaEstado bloquear_estado(const Compartido& c) { return GuardiaEstado(*c.estado); }

namespace detalle {
template <class T>
inline constexpr bool es_awaitable = false;
template <class T, class E>
inline constexpr bool es_awaitable<boost::asio::awaitable<T, E>> = true;
}  // namespace detalle

// Runs `f` on the locked Estado and returns its result; no repaint.
template <class F>
decltype(auto) con_estado(const Compartido& c, F&& f) {
    static_assert(!detalle::es_awaitable<std::remove_cvref_t<std::invoke_result_t<F, Estado&>>>,
                  "a coroutine would run after the lock is released");
    GuardiaEstado g(*c.estado);
    return std::forward<F>(f)(*g);
}

// Runs `f` on the locked Estado, releases, then asks for a repaint.
template <class F>
decltype(auto) modificar(const Compartido& c, F&& f) {
    if constexpr (std::is_void_v<std::invoke_result_t<F, Estado&>>) {
        con_estado(c, std::forward<F>(f));
        c.pedir_repintado();
    } else {
        auto r = con_estado(c, std::forward<F>(f));
        c.pedir_repintado();
        return r;
    }
}

// A fresh Estado with its initial values and a new session key made at `ahora`.
Estado estado_inicial(Instante ahora);

// Replaces the session key (Estado held by the caller) and stamps its instant.
void generar_clave(Estado& estado, Instante ahora);

// Pushes a notice and asks for a repaint.
void avisar(const Compartido& c, std::string texto, bool exito);

// Leaves for the screens the remembered flag the history entry of `llave` must take.
void marcar_recordado(const Compartido& c, const std::array<uint8_t, 32>& llave, bool recordado);

// Stamps the last use of the first access with `llave` and writes the list;
// no match changes and writes nothing.
void registrar_uso_acceso(const Compartido& c, std::string_view llave);

// Forgets the wrong-key records of these identities.
void olvidar_intentos(const Compartido& c, const std::vector<std::string>& identidades);

// Installs a waiting request, dropping (and so refusing) any previous one.
void instalar_solicitud(const Compartido& c, std::string_view tecnico, std::string codigo,
                        const std::array<uint8_t, 32>& llave, EmisorUnico<RespuestaSolicitud> respuesta);
// The same with Estado held by the caller; returns the request it replaced,
// to be dropped once the lock is released.
std::optional<Solicitud> instalar_solicitud(Estado& estado, std::string_view tecnico, std::string codigo,
                                            const std::array<uint8_t, 32>& llave,
                                            EmisorUnico<RespuestaSolicitud> respuesta, Instante ahora);

inline constexpr size_t MAXIMO_CHAT = 4000;
// Lines the chat keeps; older ones go as new ones come.
inline constexpr size_t MAXIMO_LINEAS_CHAT = 1000;
// A lone received line is drawn at once; a flood of lines costs one frame per
// interval.
inline constexpr std::chrono::milliseconds REPINTADO_CHAT{100};

// Appends a received chat line (its first 4000 characters), keeps the last
// MAXIMO_LINEAS_CHAT lines and counts it unread.
void agregar_mensaje_chat(const Compartido& c, std::string_view texto);

// Resets the assistant's fields (Estado held by the caller): aborts its task
// and refuses every approval it waits for.
void reiniciar_consola(Estado& estado);

// The technician's install once its session record is built (Estado held by
// the caller): replaces the outgoing session, resets the assistant, empties
// the chat and shows the helped computer's displays.
void colocar_sesion_saliente(Estado& estado, Sesion sesion, std::vector<Pantalla> pantallas);

inline constexpr std::chrono::milliseconds ESPERA_CIERRE{300};

// Ends `sesion` from this side (Estado held by the caller): queues FinSesion
// (dropped when the queue is closed) and starts `cerrar_luego` on `ejecutor`.
// The record stays until the session's own task removes it.
void terminar_sesion(Sesion& sesion, boost::asio::any_io_executor ejecutor,
                     std::chrono::milliseconds espera = ESPERA_CIERRE);
// The same on the runtime this thread has entered.
void terminar_sesion(Sesion& sesion);

// Waits `espera` so that the queued FinSesion can reach the peer, then closes
// the connection with code 0 and reason "fin".
boost::asio::awaitable<void> cerrar_luego(std::shared_ptr<nodo::Conexion> conexion,
                                          std::chrono::milliseconds espera = ESPERA_CIERRE);

// Puts `mensaje` on the outgoing session's queue; dropped without a session
// or once the queue is closed. No repaint.
void enviar_evento(const Compartido& c, Mensaje mensaje);

}  // namespace brinvel
