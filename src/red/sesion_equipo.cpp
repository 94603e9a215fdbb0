#include "red/sesion_equipo.hpp"

#include "asincronia/bloqueante.hpp"
#include "asincronia/limite.hpp"
#include "asincronia/runtime.hpp"
#include "asincronia/una_vez.hpp"
#include "nodo/nodo.hpp"
#include "plataforma/pantallas_x11.hpp"
#include "proto/marco.hpp"
#include "red/escritor_sesion.hpp"
#include "red/lectura_sesion.hpp"
#include "red/ruta.hpp"

#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

namespace brinvel {

namespace {

namespace asio = boost::asio;

inline constexpr std::string_view FIN_POR_TECNICO = "El técnico terminó la sesión.";
inline constexpr std::string_view FIN_POR_PERDIDA = "Se perdió la conexión con el técnico.";

// What must stop the moment the session ends, whichever part sees the end
// first: the read loop (the technician ended, the connection dropped) or the
// writer (this side sent FinSesion, or a write failed).
struct CierreSesion {
    std::atomic<bool> terminada{false};
    std::mutex m;
    EmisorControl control;

    void con_control(EmisorControl c) {
        std::lock_guard l(m);
        control = std::move(c);
        if (terminada.load()) control.detener();
    }
    void terminar() {
        terminada.store(true);
        std::lock_guard l(m);
        control.detener();
    }
};

asio::awaitable<void> escribir_y_cerrar(ReceptorCola<Mensaje> cola, std::unique_ptr<nodo::FlujoEnvio> envio,
                                        std::shared_ptr<nodo::Conexion> conexion,
                                        std::shared_ptr<CierreSesion> cierre) {
    co_await escritor_de_sesion(std::move(cola), std::move(envio), std::move(conexion));
    cierre->terminar();
}

}  // namespace

asio::awaitable<void> correr_comando(std::string comando, uint32_t id, EmisorCola<Mensaje> salida,
                                     std::shared_ptr<CerrojoFifo> cerrojo_comandos, EntornoCompartido entorno,
                                     std::shared_ptr<const std::atomic<bool>> terminada) {
    auto guardia = co_await cerrojo_comandos->bloquear();
    // The session ended while this one waited its turn: it never starts.
    if (terminada->load()) co_return;
    ResultadoComando r{std::string(TEXTO_NO_SE_PUDO_EJECUTAR), std::nullopt};
    if (entorno->servicios.correr_en_shell && entorno->runtime) {
        auto trabajo = [shell = entorno->servicios.correr_en_shell, comando] { return shell(comando); };
        try {
            r = co_await ejecutar_bloqueante(*entorno->runtime, std::move(trabajo));
        } catch (const std::exception&) {
            r = ResultadoComando{std::string(TEXTO_NO_SE_PUDO_EJECUTAR), std::nullopt};
        }
    }
    if (terminada->load()) co_return;  // nobody to answer
    salida.enviar(RespuestaComando{id, std::move(r.texto), r.codigo});
}

namespace {

// Tells the person who connected and puts the session in the incoming slot;
// a session found there is dropped outside the hold.
void abrir_sesion(const DatosSesionEquipo& d, Compartido& c, ReservaEntrante& reserva, const ServiciosSesion& servicios,
                  const EmisorCola<Mensaje>& salida) {
    auto conexion = d.conexion;
    avisar(c, d.nombre + " está conectado a este equipo", true);
    if (servicios.pantalla_en_xwayland && servicios.pantalla_en_xwayland())
        avisar(c, std::string(TEXTO_WAYLAND), false);

    std::optional<Sesion> anterior;
    modificar(c, [&](Estado& e) {
        Sesion s;
        if (servicios.iniciar_voz) s.voz = servicios.iniciar_voz(conexion, c);
        s.conexion = conexion;
        s.nombre = d.nombre;
        s.ruta = texto_ruta(*conexion);
        s.inicio = std::chrono::steady_clock::now();
        s.salida = salida;
        s.permisos = d.permisos;
        s.recordado = d.recordado;
        anterior = std::move(e.sesiones.sesion_entrante);
        e.sesiones.sesion_entrante = std::move(s);
        e.mensajes.chat.clear();
        e.mensajes.no_leidos = 0;
        generar_clave(e, std::chrono::steady_clock::now());
        reserva.soltar_en(e);
    });
    anterior.reset();
}

// The threads the permissions ask for; `fallo` names the one that could not start.
struct HilosSesion {
    std::optional<EmisorControl> control;
    std::optional<EmisorCola<TextoDelPar>> portapapeles;
    std::optional<std::string> fallo;
};

HilosSesion iniciar_hilos(const ServiciosSesion& servicios, const Permisos& permisos, const EmisorCola<Mensaje>& salida,
                          CierreSesion& cierre) {
    HilosSesion h;
    if (permisos.control && servicios.iniciar_control) {
        auto r = servicios.iniciar_control();
        if (r) {
            h.control = std::move(*r);
            cierre.con_control(*h.control);
        } else {
            h.fallo = "hilo de control";
        }
    }
    if (!h.fallo && permisos.portapapeles && servicios.iniciar_portapapeles) {
        auto r = servicios.iniciar_portapapeles(salida);
        if (r)
            h.portapapeles = std::move(*r);
        else
            h.fallo = "hilo de portapapeles";
    }
    return h;
}

// The session's streams beside its read loop, stopped when it ends.
struct TareasSesion {
    TareaPropia pantalla, archivos, ruta;
};

// What the read loop reaches of the session.
struct SesionEnCurso {
    DatosSesionEquipo& d;
    Compartido& c;
    EntornoCompartido& entorno;
    asio::any_io_executor ejecutor;
    EmisorCola<Mensaje>& salida;
    CeldasCaptura& celdas;
    HilosSesion& hilos;
    std::shared_ptr<CierreSesion> cierre;
};

void iniciar_flujos(SesionEnCurso& s, TareasSesion& tareas) {
    const auto& servicios = s.entorno->servicios;
    auto conexion = s.d.conexion;
    if (servicios.enviar_pantalla)
        tareas.pantalla =
            TareaPropia(lanzar(s.ejecutor, servicios.enviar_pantalla(conexion, s.celdas, s.d.textura_maxima)));
    if (servicios.aceptar_archivos)
        tareas.archivos =
            TareaPropia(lanzar(s.ejecutor, servicios.aceptar_archivos(conexion, s.c, s.d.permisos.archivos)));
    tareas.ruta = TareaPropia(lanzar(s.ejecutor, vigilar_ruta(conexion, s.c, true, s.entorno->tiempos.pasada_ruta)));
}

// Reads the technician's messages until FinSesion or the connection's end;
// the notice to show then.
asio::awaitable<std::string> atender_mensajes(SesionEnCurso& s) {
    auto& c = s.c;
    auto& d = s.d;
    auto& salida = s.salida;
    auto& celdas = s.celdas;
    auto& control = s.hilos.control;
    auto& portapapeles = s.hilos.portapapeles;
    auto conexion = d.conexion;
    std::string fin(FIN_POR_PERDIDA);
    auto cerrojo_comandos = std::make_shared<CerrojoFifo>();
    // Commands belong to the session: those still waiting go with it.
    std::shared_ptr<const std::atomic<bool>> terminada(s.cierre, &s.cierre->terminada);
    std::vector<TareaPropia> comandos;

    con_estado(c, [&](Estado& e) {
        if (e.equipo.nodo) salida.enviar(informe_red(*e.equipo.nodo));
    });

    for (;;) {
        auto leido = co_await leer_de_sesion(*d.recepcion);
        if (!leido) break;
        if (!*leido) continue;  // longer than any message of a session: dropped unread
        Mensaje& m = **leido;
        if (std::holds_alternative<FinSesion>(m)) {
            fin = FIN_POR_TECNICO;
            break;
        }
        if (es_entrada(m)) {
            if (control) control->enviar(std::move(m));
        } else if (auto* p = std::get_if<ElegirPantalla>(&m)) {
            celdas.indice_pantalla->store(p->indice);
        } else if (auto* p = std::get_if<Portapapeles>(&m)) {
            // A paste's keystroke comes right after its text: under
            // control the next input waits until the clipboard holds the
            // text (or the write gave up), else it would paste the old one.
            auto canal = una_vez<bool>();
            TextoDelPar texto{std::move(p->texto), control ? std::move(canal.first) : EmisorUnico<bool>()};
            if (portapapeles && portapapeles->enviar(std::move(texto)) && control) {
                auto escrito = canal.second.recibir();
                (void)co_await con_limite(s.entorno->tiempos.escritura_portapapeles, std::move(escrito));
            }
        } else if (auto* p = std::get_if<Chat>(&m)) {
            agregar_mensaje_chat(c, p->texto);
        } else if (auto* p = std::get_if<Resolucion>(&m)) {
            celdas.ancho_maximo->store(p->ancho);
        } else if (auto* p = std::get_if<InformeRed>(&m)) {
            modificar(c, [&](Estado& e) {
                if (e.sesiones.sesion_entrante && e.sesiones.sesion_entrante->conexion == conexion)
                    e.sesiones.sesion_entrante->informe_remoto = *p;
            });
        } else if (auto* p = std::get_if<Comando>(&m)) {
            if (!d.permisos.control) {
                salida.enviar(RespuestaComando{p->id, std::string(TEXTO_SIN_CONTROL), std::nullopt});
            } else {
                agregar_mensaje_chat(c, "Comando ejecutado por el técnico: " + p->comando);
                std::erase_if(comandos, [](const TareaPropia& t) { return t.terminada(); });
                comandos.emplace_back(lanzar(s.ejecutor, correr_comando(std::move(p->comando), p->id, salida,
                                                                        cerrojo_comandos, s.entorno, terminada)));
            }
        }
        // Saludo, Aceptacion, Despedida and RespuestaComando change nothing.
    }
    s.cierre->terminar();
    comandos.clear();
    co_return fin;
}

// Stops everything the session started and clears its slot if it still holds it.
void cerrar_sesion(SesionEnCurso& s, TareasSesion& tareas, TareaPropia& escritor) {
    auto& c = s.c;
    auto conexion = s.d.conexion;
    s.cierre->terminar();
    s.celdas.detener->store(true);
    s.hilos.control.reset();
    s.hilos.portapapeles.reset();
    conexion->cerrar(0, "fin");
    tareas.pantalla.abortar();
    tareas.archivos.abortar();
    tareas.ruta.abortar();
    escritor.abortar();

    std::optional<Sesion> propia;
    modificar(c, [&](Estado& e) {
        if (e.sesiones.sesion_entrante && e.sesiones.sesion_entrante->conexion == conexion) {
            propia = std::move(e.sesiones.sesion_entrante);
            e.sesiones.sesion_entrante.reset();
        }
        e.equipo.texto_red = std::string(TEXTO_LISTO);
    });
    propia.reset();
}

}  // namespace

asio::awaitable<void> sesion_equipo(DatosSesionEquipo d, Compartido c, ReservaEntrante reserva,
                                    EntornoCompartido entorno) {
    const auto& servicios = entorno->servicios;
    asio::any_io_executor ejecutor = co_await asio::this_coro::executor;
    if (entorno->runtime) ejecutor = entorno->runtime->ejecutor();
    auto conexion = d.conexion;

    auto par_cola = cola<Mensaje>();
    EmisorCola<Mensaje> salida = std::move(par_cola.first);
    abrir_sesion(d, c, reserva, servicios, salida);

    CeldasCaptura celdas{std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<size_t>>(0),
                         std::make_shared<std::atomic<uint32_t>>(0)};

    auto cierre = std::make_shared<CierreSesion>();
    TareaPropia escritor(
        lanzar(ejecutor, escribir_y_cerrar(std::move(par_cola.second), std::move(d.envio), conexion, cierre)));

    HilosSesion hilos = iniciar_hilos(servicios, d.permisos, salida, *cierre);
    SesionEnCurso sesion{d, c, entorno, ejecutor, salida, celdas, hilos, cierre};
    TareasSesion tareas;
    std::string fin(FIN_POR_PERDIDA);
    if (hilos.fallo) {
        // The slot must not keep a session that cannot serve: end it now.
        std::fprintf(stderr, "sesión entrante: %s\n", hilos.fallo->c_str());
    } else {
        iniciar_flujos(sesion, tareas);
        fin = co_await atender_mensajes(sesion);
    }
    cerrar_sesion(sesion, tareas, escritor);
    if (!hilos.fallo) avisar(c, fin, false);
}

}  // namespace brinvel
