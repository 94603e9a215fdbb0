// App::update: one frame of the application, in the order the steps must run.
#include "ui/actualizar.hpp"

#include "base/carpeta.hpp"
#include "base/modo_captura_ventana.hpp"
#include "base/texto.hpp"
#include "consola/ajustes_asistente.hpp"
#include "consola/barra_entrada.hpp"
#include "consola/panel_terminal.hpp"
#include "directorio/codigos.hpp"
#include "estado/aviso_guardado.hpp"
#include "estado/proceso.hpp"
#include "estado/tiempo.hpp"
#include "piezas/paneles.hpp"
#include "piezas/widgets.hpp"
#include "red/archivos.hpp"
#include "ui/archivos.hpp"
#include "ui/barra_equipo.hpp"
#include "ui/barra_tecnico.hpp"
#include "ui/chat.hpp"
#include "ui/conectar.hpp"
#include "ui/demo.hpp"
#include "ui/inicio.hpp"
#include "ui/par_sesion.hpp"
#include "ui/solicitud.hpp"
#include "ui/tarjeta_equipo.hpp"
#include "ui/ventanas.hpp"
#include "ui/vista_remota.hpp"
#include "ventana/captura_ventana.hpp"

#include <imgui_internal.h>

#include <atomic>
#include <cmath>

namespace brinvel {

using namespace std::chrono_literals;

void registrar_conexion_tecnico(App& app, const std::array<uint8_t, 32>& llave, const std::string& equipo) {
    if (app.conectar.conexion_registrada) return;
    app.conectar.conexion_registrada = true;
    std::optional<std::string> marcado = std::move(app.conectar.codigo_marcado);
    app.conectar.codigo_marcado.reset();
    std::optional<std::string_view> vista;
    if (marcado) vista = *marcado;
    avisar_si_no_se_guardo(app.compartido, registrar_conexion(app.ajustes, llave, vista, equipo, ahora_unix()));
    app.historial.id_sesion = direccion_de_llave(llave);
}

void aplicar_recordado_pendiente(App& app) {
    auto pendiente = con_estado(app.compartido, [](Estado& e) { return e.sesiones.recordado_pendiente; });
    if (!pendiente) return;
    const auto& [id, recordado] = *pendiente;
    bool limpiar;
    if (Conexion* c = buscar_conexion(app.ajustes.historial, id)) {
        if (c->recordado != recordado) {
            c->recordado = recordado;
            avisar_si_no_se_guardo(app.compartido, guardar_ajustes(app.ajustes));
        }
        limpiar = true;
    } else {
        // A "remembered" for an entry not recorded yet waits for it.
        limpiar = !recordado;
    }
    if (limpiar) modificar(app.compartido, [](Estado& e) { e.sesiones.recordado_pendiente.reset(); });
}

void aplicar_modos_app(App& app, bool conectada, bool sesion_ayudada) {
    CambiosModo c = aplicar_modos(app.modo_ventana, conectada, sesion_ayudada, *app.comandos);
    if (c.entro_tecnico) {
        app.vista.resolucion = 0;
        app.vista.zoom.modo = ModoZoom::AjustarVentana;
    }
    if (c.salio_tecnico) {
        if (auto id = std::move(app.historial.id_sesion)) {
            app.historial.id_sesion.reset();
            std::string nombre;
            if (const Conexion* x = buscar_conexion(app.ajustes.historial, *id)) {
                nombre = recortar(x->alias).empty() ? x->equipo : x->alias;
            }
            app.historial.nombrar = std::make_pair(*id, nombre);
        }
        app.historial.renombrando.reset();
    }
    if (c.repintar) app.compartido.pedir_repintado();
}

void quitar_avisos_viejos(std::vector<Aviso>& avisos, Instante ahora) {
    std::erase_if(avisos, [&](const Aviso& a) {
        auto edad = ahora > a.creado ? ahora - a.creado : Instante::duration::zero();
        return std::chrono::duration_cast<std::chrono::seconds>(edad).count() >= 4;
    });
}

std::optional<SolicitudVisible> preparar_solicitud(App& app) {
    struct Pendiente {
        std::optional<SolicitudVisible> visible;
        bool hay = false;
    };
    Pendiente p = con_estado(app.compartido, [](Estado& e) {
        Pendiente r;
        if (!e.sesiones.solicitud) return r;
        r.hay = true;
        if (!e.sesiones.solicitud->respondida) {
            r.visible = SolicitudVisible{e.sesiones.solicitud->tecnico, e.sesiones.solicitud->codigo,
                                         e.sesiones.solicitud->creada, e.sesiones.solicitud->llave};
        }
        return r;
    });
    if (!p.hay) {
        app.casillas_solicitud = CasillasSolicitud{};
        app.modo_ventana.solicitud_vista.reset();
        app.modo_ventana.atencion_pedida = false;
        return std::nullopt;
    }
    if (!p.visible) return std::nullopt;  // answered, waiting for the network side to clear it
    IdentidadSolicitud id{p.visible->llave, p.visible->creada};
    if (app.modo_ventana.solicitud_vista != id) {
        // Another request than the one on screen: its own boxes and its own call.
        app.modo_ventana.solicitud_vista = id;
        app.casillas_solicitud = CasillasSolicitud{};
        app.modo_ventana.atencion_pedida = false;
        if (app.comandos) pedir_atencion_una_vez(app.modo_ventana, *app.comandos);
    }
    return p.visible;
}

void aplicar_decision_solicitud(App& app, const SolicitudVisible& s, const DecisionSolicitud& d) {
    if (d.tipo == DecisionSolicitud::Tipo::Ninguna) return;
    app.modo_ventana.atencion_pedida = false;
    bool aceptada = d.tipo == DecisionSolicitud::Tipo::Aceptada;
    bool recordar = aceptada && app.casillas_solicitud.recordar;
    app.casillas_solicitud.recordar = false;
    uint64_t ahora = ahora_unix();
    Resultado<void> guardado;  // reported once the lock is let go
    bool recordado = con_estado(app.compartido, [&](Estado& e) {
        // Only the request the person saw, and only once.
        if (!e.sesiones.solicitud || e.sesiones.solicitud->respondida || e.sesiones.solicitud->llave != s.llave ||
            e.sesiones.solicitud->creada != s.creada) {
            return false;
        }
        if (recordar) {
            guardado =
                recordar_acceso(e.accesos, Acceso{direccion_de_llave(s.llave), s.tecnico, ahora, ahora, d.permisos});
        }
        if (e.sesiones.solicitud->respuesta) {
            auto emisor = std::move(*e.sesiones.solicitud->respuesta);
            e.sesiones.solicitud->respuesta.reset();
            e.sesiones.solicitud->respondida = true;
            (void)std::move(emisor).enviar(aceptada ? RespuestaSolicitud(d.permisos) : RespuestaSolicitud());
        }
        return recordar;
    });
    avisar_si_no_se_guardo(app.compartido, guardado);
    if (recordado) app.compartido.pedir_repintado();
}

namespace {

std::atomic<bool> CAPTURA_PEDIDA{false};

}  // namespace

void paso_captura_ventana(App& app, double tiempo) {
    const auto modo = modo_captura_ventana();
    if (!modo) return;
    if (tiempo > 3.0 && !CAPTURA_PEDIDA.exchange(true)) {
        std::filesystem::path destino = modo->destino;
        app.comandos->capturar([destino](const CapturaVentana& c) { guardar_captura_ventana(destino, c); });
    }
    app.compartido.contexto->pedir_repintado_tras(100ms);
}

namespace {

constexpr ImU32 FONDO_INICIO = color::PANEL;

// The notices, newest first, bottom-right over everything.
void dibujar_avisos(App& app) {
    struct Visible {
        std::string texto;
        bool exito;
    };
    auto visibles = con_estado(app.compartido, [](Estado& e) {
        quitar_avisos_viejos(e.avisos, std::chrono::steady_clock::now());
        std::vector<Visible> v;
        for (const auto& a : e.avisos) v.push_back({a.texto, a.exito});
        return v;
    });
    if (visibles.empty()) return;
    app.compartido.contexto->pedir_repintado_tras(200ms);
    ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x - 14.0f, vp->Pos.y + vp->Size.y - 38.0f), ImGuiCond_Always,
                            ImVec2(1.0f, 1.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("avisos", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar(2);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    EspaciadoTemporal espaciado(ImVec2(8.0f, 0.0f));
    for (auto it = visibles.rbegin(); it != visibles.rend(); ++it) {
        Marco::Opciones o;
        o.relleno = color::BLANCO;
        o.borde = it->exito ? color::VERDE : color::AMBAR;
        o.grosor_borde = 1.0f;
        o.radio = 4.0f;
        o.margenes = Margenes{12.0f, 12.0f, 8.0f, 8.0f};
        o.sombra = Sombra{ImVec2(0, 2), 8.0f, rgb(0x000000, 25)};
        o.ancho_contenido = 320.0f;
        Marco marco(o);
        texto_envuelto(it->texto, estilo::CUERPO, color::TEXTO, 320.0f);
        marco.terminar();
        espacio_vertical(6.0f);
    }
    ImGui::End();
}

struct MedidaInicio {
    float contenido = 0;
    float visible = 0;
};

// The home layout: header, footer, the scrolling page.
MedidaInicio disposicion_inicio(App& app, bool conectando) {
    struct Red {
        bool nodo;
        uint8_t en_linea;
        std::string texto;
    };
    Red red = con_estado(app.compartido, [](Estado& e) {
        return Red{e.equipo.nodo != nullptr, e.equipo.en_linea, e.equipo.texto_red};
    });
    Paneles paneles;
    paneles.superior("encabezado", 58.0f, {FONDO_INICIO, Margenes{24.0f, 24.0f, 14.0f, 4.0f}}, [&] {
        encabezado(app.logo.get(), app.ventanas.ajustes, app.ventanas.ayuda, red.nodo, red.en_linea);
    });
    // With the demo scene "terminal" the terminal-and-assistant panel sits
    // beside the home page, with the sample picture attached.
    // The window grows to the height the panel needs, so that its input
    // rows are not cut off below a short home page.
    float alto_panel = 0;
    if (app.ventanas.terminal_demo) {
        if (!app.consola.captura_adjunta && app.asistente.llave_ia) miniatura_captura(app.entorno(), app.consola);
        constexpr float MARGEN = 14.0f;
        paneles.lateral_derecho("terminal", 420.0f, {color::BLANCO, Margenes::iguales(MARGEN)}, [&] {
            panel_terminal(app.entorno(), app.consola, app.asistente, app.servicios_ia, EQUIPO_DEMO_TERMINAL, false,
                           true, app.ventanas.terminal);
            alto_panel = ImGui::GetCurrentWindow()->DC.CursorStartPos.y + app.consola.alto_minimo_terminal + MARGEN -
                         ImGui::GetMainViewport()->Pos.y;
        });
    }
    paneles.inferior("estado", 30.0f, {FONDO_INICIO, Margenes{24.0f, 24.0f, 2.0f, 10.0f}}, [&] { pie(red.texto); });
    MedidaInicio medida;
    paneles.central({FONDO_INICIO, Margenes{24.0f, 24.0f, 8.0f, 4.0f}}, [&] {
        ImGui::BeginChild("inicio", ImGui::GetContentRegionAvail(), false, ImGuiWindowFlags_NoBackground);
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        // The cards read what they show under one lock, before drawing.
        DatosTarjetaEquipo datos = con_estado(app.compartido, [](Estado& e) {
            DatosTarjetaEquipo d;
            d.direccion = e.equipo.direccion;
            d.codigo = e.equipo.codigo;
            d.clave = e.equipo.clave;
            // Without the relay nobody reaches this computer by its code.
            d.en_directorio = e.equipo.en_linea == 0 ? EnDirectorio::NoDisponible : e.equipo.en_directorio;
            d.restante = tiempo_restante_clave(e.equipo.clave_creada, std::chrono::steady_clock::now());
            return d;
        });
        ContextoUi& ui = *app.compartido.contexto;
        pantalla_inicio(
            [&](const DescriptorTarjeta& d) {
                if (tarjeta_este_equipo(d, datos, app.copiado, ui).nueva_clave) {
                    modificar(app.compartido, [](Estado& e) { generar_clave(e, std::chrono::steady_clock::now()); });
                }
            },
            [&](const DescriptorTarjeta& d) {
                encabezado_tarjeta(d);
                if (tarjeta_conectar(app.entorno(), app.conectar, red.nodo, conectando))
                    abrir_historial(app.historial, app.ventanas.historial);
            },
            ui);
        // The transfers list under the cards, while there is one; drawn and
        // cleared under one lock so a row never shows a half-updated entry.
        con_estado(app.compartido, [&](Estado& e) {
            if (e.transferencias.empty()) return;
            espacio_vertical(12.0f);
            Marco::Opciones o;
            o.relleno = color::BLANCO;
            o.borde = color::BORDE;
            o.grosor_borde = 1.0f;
            o.radio = 4.0f;
            o.margenes = Margenes::iguales(12.0f);
            o.ancho_contenido = ImGui::GetContentRegionAvail().x - 24.0f;
            Marco marco(o);
            {
                AnchoTemporal limite(o.ancho_contenido);
                lista_archivos(e, carpeta_recibidos);
            }
            marco.terminar();
        });
        medida.contenido = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y;
        medida.visible = w->InnerRect.GetHeight();
        ImGui::EndChild();
    });
    if (alto_panel > 0)
        medida.contenido = std::max(medida.contenido, alto_panel - (ImGui::GetMainViewport()->Size.y - medida.visible));
    return medida;
}

// The technician layout: the session bar, the route strip while the route
// is relayed, the side panels that are open and the remote view.
void disposicion_tecnico(App& app) {
    auto copia = con_estado(app.compartido, [](Estado& e) -> std::optional<CopiaSesionTecnico> {
        if (!e.sesiones.sesion_saliente) return std::nullopt;
        const Sesion& s = *e.sesiones.sesion_saliente;
        return CopiaSesionTecnico{s.nombre, s.motivo_relevo, s.ruta, s.sistema, s.inicio, s.permisos, s.conexion};
    });
    if (!copia) return;
    Paneles paneles;
    // The bar keeps its vertical margins itself (see barra_sesion_tecnico).
    paneles.superior("barra", ALTO_BARRA, {color::BLANCO, Margenes::simetricas(MARGEN_HORIZONTAL_BARRA, 0.0f)}, [&] {
        barra_sesion_tecnico(app.entorno(), app.vista, app.ventanas, app.historial, app.servicios, *copia);
    });
    if (!copia->motivo_relevo.empty()) {
        const EstiloTexto e{13.0f, Familia::Proporcional};
        float alto = std::max(20.0f, medir_texto("Va", e).y + 12.0f);
        paneles.superior("franja_red", alto, {color::AMBAR_CLARO, Margenes{24.0f, 24.0f, 6.0f, 6.0f}},
                         [&] { texto("Va por relevo cifrado. " + copia->motivo_relevo, e, color::TEXTO); });
    }
    if (app.ventanas.terminal) {
        const bool unix = copia->sistema != "windows";
        paneles.lateral_derecho("terminal", 420.0f, {color::BLANCO, Margenes::iguales(14.0f)}, [&] {
            panel_terminal(app.entorno(), app.consola, app.asistente, app.servicios_ia, copia->nombre, unix,
                           copia->permisos.control, app.ventanas.terminal);
        });
    }
    if (app.ventanas.chat)
        paneles.lateral_derecho("chat", 300.0f, {color::BLANCO, Margenes::iguales(14.0f)},
                                [&] { panel_chat(app.chat, app.compartido, app.ventanas.chat); });
    // Drawn after the side panels, so that their text fields' state is known.
    paneles.central({color::FONDO_REMOTO, Margenes{}},
                    [&] { vista_remota(app.entorno(), app.vista, app.servicios, copia->permisos, copia->conexion); });
}

// The request window, drawn last of the windows; the answer rules run on
// whatever the person decided in it.
void ventana_solicitud(App& app) {
    auto s = preparar_solicitud(app);
    if (!s) return;
    float alto = ImGui::GetMainViewport()->Size.y - 24.0f;
    OpcionesDialogo o;
    o.id = "solicitud";
    o.margenes = Margenes{26.0f, 26.0f, 20.0f, 20.0f};
    o.ancho = ANCHO_SOLICITUD + 52.0f;
    o.alto_maximo = alto;
    o.alfa_fondo = 140;
    o.borde = false;
    DecisionSolicitud d;
    auto ahora = std::chrono::steady_clock::now();
    dialogo_modal(o, [&] { d = contenido_solicitud(alto, *s, app.casillas_solicitud, ahora); });
    app.compartido.contexto->pedir_repintado_tras(1000ms);
    aplicar_decision_solicitud(app, *s, d);
}

void ventana_de_conexion(App& app, const std::string& texto_fase) {
    OpcionesDialogo o;
    o.id = "conectando";
    o.margenes = Margenes::iguales(32.0f);
    o.alfa_fondo = 120;
    o.borde = false;
    bool cancelar = false;
    // Escape and clicks on the backdrop do nothing here.
    (void)dialogo_modal(o, [&] { cancelar = ventana_conectando(texto_fase, *app.compartido.contexto); });
    if (cancelar) cancelar_conexion(app.conectar, app.compartido);
}

}  // namespace

void App::update() {
    VENTANA_DIBUJADA.store(true, std::memory_order_relaxed);
    FaseConexion fase = con_estado(compartido, [](Estado& e) { return e.sesiones.fase; });
    bool conectada = fase.es<FaseConexion::Conectada>();

    if (paso_minimizar(modo_ventana, *comandos)) compartido.pedir_repintado();
    if (conectada && !conectar.conexion_registrada) {
        if (auto par = par_de_sesion_saliente(compartido)) registrar_conexion_tecnico(*this, par->llave, par->equipo);
    }
    aplicar_recordado_pendiente(*this);

    bool sesion_ayudada = sesion_demo.has_value() ||
                          con_estado(compartido, [](Estado& e) { return e.sesiones.sesion_entrante.has_value(); });
    aplicar_modos_app(*this, conectada, sesion_ayudada);

    std::optional<MedidaInicio> inicio;
    if (conectada) {
        disposicion_tecnico(*this);
    } else if (sesion_ayudada) {
        Paneles paneles;
        paneles.central({color::BLANCO, Margenes::iguales(16.0f)},
                        [&] { barra_sesion_equipo(entorno(), chat, sesion_demo); });
    } else {
        const std::string* texto_fase = fase.texto();
        inicio = disposicion_inicio(*this, texto_fase != nullptr);
        if (texto_fase) ventana_de_conexion(*this, *texto_fase);
    }

    // Windows in order: settings, help, history, naming, connection request.
    bool hay_solicitud = con_estado(compartido, [](Estado& e) { return e.sesiones.solicitud.has_value(); });
    ventanas_modales(
        entorno(), ventanas, historial, hay_solicitud,
        [this](const std::string& texto, const std::string& id) { preparar_conexion(conectar, texto, id); },
        [this] { seccion_asistente(entorno(), asistente, consola); });
    ventana_solicitud(*this);

    dibujar_avisos(*this);

    if (inicio) {
        EstadoVentana ev = comandos->estado();
        if (auto alto = alto_para_inicio(inicio->contenido, inicio->visible, ImGui::GetMainViewport()->Size.y,
                                         ev.tamano_monitor)) {
            comandos->tamano_interior(ImVec2(TAMANO_INICIO.x, *alto));
        }
    }

    // A periodic frame picks up what changes with time alone (the key's
    // minutes, the copied mark). The home page's grid already wakes the
    // window each time it changes, never more than 1/1.6 s apart: a frame of
    // its own every 500 ms would only draw the same picture again.
    if (!inicio) compartido.contexto->pedir_repintado_tras(500ms);
    paso_captura_ventana(*this, ImGui::GetTime());
}

void App::antes_del_cuadro() {
    if (fuentes && fuentes->agregar_pendientes()) compartido.pedir_repintado();
}

}  // namespace brinvel
