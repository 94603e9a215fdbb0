#include "red/sesion_equipo.hpp"

#include "asincronia/bloqueante.hpp"
#include "asincronia/limite.hpp"
#include "asincronia/una_vez.hpp"
#include "asincronia/runtime.hpp"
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
                                        std::shared_ptr<nodo::Conexion> conexion, std::shared_ptr<CierreSesion> cierre) {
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

asio::awaitable<void> sesion_equipo(DatosSesionEquipo d, Compartido c, ReservaEntrante reserva,
                                    EntornoCompartido entorno) {
    const auto& servicios = entorno->servicios;
    asio::any_io_executor ejecutor = co_await asio::this_coro::executor;
    if (entorno->runtime) ejecutor = entorno->runtime->ejecutor();
    auto conexion = d.conexion;

    auto par_cola = cola<Mensaje>();
    EmisorCola<Mensaje> salida = std::move(par_cola.first);
    avisar(c, d.nombre + " está conectado a este equipo", true);
    if (pantalla_en_xwayland()) avisar(c, std::string(TEXTO_WAYLAND), false);

    CeldasCaptura celdas{std::make_shared<std::atomic<bool>>(false), std::make_shared<std::atomic<size_t>>(0),
                         std::make_shared<std::atomic<uint32_t>>(0)};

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
        anterior = std::move(e.sesion_entrante);
        e.sesion_entrante = std::move(s);
        e.chat.clear();
        e.no_leidos = 0;
        generar_clave(e, std::chrono::steady_clock::now());
        reserva.soltar_en(e);
    });
    anterior.reset();

    auto cierre = std::make_shared<CierreSesion>();
    TareaPropia escritor(
        lanzar(ejecutor, escribir_y_cerrar(std::move(par_cola.second), std::move(d.envio), conexion, cierre)));

    std::optional<std::string> fallo_hilo;
    std::optional<EmisorControl> control;
    std::optional<EmisorCola<TextoDelPar>> portapapeles;
    if (d.permisos.control && servicios.iniciar_control) {
        auto r = servicios.iniciar_control();
        if (r) {
            control = std::move(*r);
            cierre->con_control(*control);
        } else {
            fallo_hilo = "hilo de control";
        }
    }
    if (!fallo_hilo && d.permisos.portapapeles && servicios.iniciar_portapapeles) {
        auto r = servicios.iniciar_portapapeles(salida);
        if (r)
            portapapeles = std::move(*r);
        else
            fallo_hilo = "hilo de portapapeles";
    }

    TareaPropia pantalla, archivos, ruta;
    std::string fin(FIN_POR_PERDIDA);
    if (fallo_hilo) {
        // The slot must not keep a session that cannot serve: end it now.
        std::fprintf(stderr, "sesión entrante: %s\n", fallo_hilo->c_str());
    } else {
        if (servicios.enviar_pantalla)
            pantalla = TareaPropia(lanzar(ejecutor, servicios.enviar_pantalla(conexion, celdas, d.textura_maxima)));
        if (servicios.aceptar_archivos)
            archivos = TareaPropia(lanzar(ejecutor, servicios.aceptar_archivos(conexion, c, d.permisos.archivos)));
        ruta = TareaPropia(lanzar(ejecutor, vigilar_ruta(conexion, c, true, entorno->tiempos.pasada_ruta)));
        auto cerrojo_comandos = std::make_shared<CerrojoFifo>();
        // Commands belong to the session: those still waiting go with it.
        std::shared_ptr<const std::atomic<bool>> terminada(cierre, &cierre->terminada);
        std::vector<TareaPropia> comandos;

        con_estado(c, [&](Estado& e) {
            if (e.nodo) salida.enviar(informe_red(*e.nodo));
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
                    (void)co_await con_limite(entorno->tiempos.escritura_portapapeles, std::move(escrito));
                }
            } else if (auto* p = std::get_if<Chat>(&m)) {
                agregar_mensaje_chat(c, p->texto);
            } else if (auto* p = std::get_if<Resolucion>(&m)) {
                celdas.ancho_maximo->store(p->ancho);
            } else if (auto* p = std::get_if<InformeRed>(&m)) {
                modificar(c, [&](Estado& e) {
                    if (e.sesion_entrante && e.sesion_entrante->conexion == conexion)
                        e.sesion_entrante->informe_remoto = *p;
                });
            } else if (auto* p = std::get_if<Comando>(&m)) {
                if (!d.permisos.control) {
                    salida.enviar(RespuestaComando{p->id, std::string(TEXTO_SIN_CONTROL), std::nullopt});
                } else {
                    agregar_mensaje_chat(c, "Comando ejecutado por el técnico: " + p->comando);
                    std::erase_if(comandos, [](const TareaPropia& t) { return t.terminada(); });
                    comandos.emplace_back(lanzar(ejecutor, correr_comando(std::move(p->comando), p->id, salida,
                                                                          cerrojo_comandos, entorno, terminada)));
                }
            }
            // Saludo, Aceptacion, Despedida and RespuestaComando change nothing.
        }
        cierre->terminar();
        comandos.clear();
    }

    cierre->terminar();
    celdas.detener->store(true);
    control.reset();
    portapapeles.reset();
    conexion->cerrar(0, "fin");
    pantalla.abortar();
    archivos.abortar();
    ruta.abortar();
    escritor.abortar();

    std::optional<Sesion> propia;
    modificar(c, [&](Estado& e) {
        if (e.sesion_entrante && e.sesion_entrante->conexion == conexion) {
            propia = std::move(e.sesion_entrante);
            e.sesion_entrante.reset();
        }
        e.texto_red = std::string(TEXTO_LISTO);
    });
    propia.reset();
    if (!fallo_hilo) avisar(c, fin, false);
}

}  // namespace brinvel
