// App::update: one frame of the application, in the order the steps must run.
#include "ui/actualizar.hpp"

#include "directorio/codigos.hpp"
#include "base/modo_captura.hpp"
#include "base/texto.hpp"
#include "estado/tiempo.hpp"
#include "estado/proceso.hpp"
#include "ui/captura_ventana.hpp"
#include "ui/inicio.hpp"
#include "ui/paneles.hpp"
#include "ui/par_sesion.hpp"
#include "ui/tarjeta_equipo.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace brinvel {

using namespace std::chrono_literals;

void registrar_conexion_tecnico(App& app, const std::array<uint8_t, 32>& llave, const std::string& equipo) {
    if (app.modo_ventana.conexion_registrada) return;
    app.modo_ventana.conexion_registrada = true;
    std::optional<std::string> marcado = std::move(app.codigo_marcado);
    app.codigo_marcado.reset();
    std::optional<std::string_view> vista;
    if (marcado) vista = *marcado;
    registrar_conexion(app.ajustes, llave, vista, equipo, ahora_unix());
    app.id_sesion = direccion_de_llave(llave);
}

void aplicar_recordado_pendiente(App& app) {
    auto pendiente = con_estado(app.compartido, [](Estado& e) { return e.recordado_pendiente; });
    if (!pendiente) return;
    const auto& [id, recordado] = *pendiente;
    bool limpiar;
    if (Conexion* c = buscar_conexion(app.ajustes.historial, id)) {
        if (c->recordado != recordado) {
            c->recordado = recordado;
            guardar_ajustes(app.ajustes);
        }
        limpiar = true;
    } else {
        // A "remembered" for an entry not recorded yet waits for it.
        limpiar = !recordado;
    }
    if (limpiar) modificar(app.compartido, [](Estado& e) { e.recordado_pendiente.reset(); });
}

void aplicar_modos_app(App& app, bool conectada, bool sesion_ayudada) {
    CambiosModo c = aplicar_modos(app.modo_ventana, conectada, sesion_ayudada, *app.comandos);
    if (c.entro_tecnico) {
        app.resolucion = 0;
        app.zoom.modo = ModoZoom::AjustarVentana;
    }
    if (c.salio_tecnico) {
        if (auto id = std::move(app.id_sesion)) {
            app.id_sesion.reset();
            std::string nombre;
            if (const Conexion* x = buscar_conexion(app.ajustes.historial, *id)) {
                nombre = recortar(x->alias).empty() ? x->equipo : x->alias;
            }
            app.nombrar = std::make_pair(*id, nombre);
        }
        app.renombrando.reset();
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
    auto s = con_estado(app.compartido, [](Estado& e) -> std::optional<SolicitudVisible> {
        if (!e.solicitud) return std::nullopt;
        return SolicitudVisible{e.solicitud->tecnico, e.solicitud->codigo, e.solicitud->creada, e.solicitud->llave};
    });
    if (!s) {
        app.casillas_solicitud = CasillasSolicitud{};
        return std::nullopt;
    }
    pedir_atencion_una_vez(app.modo_ventana, *app.comandos);
    return s;
}

void aplicar_decision_solicitud(App& app, const SolicitudVisible& s, const DecisionSolicitud& d) {
    if (d.tipo == DecisionSolicitud::Tipo::Ninguna) return;
    app.modo_ventana.atencion_pedida = false;
    bool aceptada = d.tipo == DecisionSolicitud::Tipo::Aceptada;
    if (aceptada && app.casillas_solicitud.recordar) {
        uint64_t ahora = ahora_unix();
        Acceso nuevo{direccion_de_llave(s.llave), s.tecnico, ahora, ahora, d.permisos};
        modificar(app.compartido, [&](Estado& e) { recordar_acceso(e.accesos, std::move(nuevo)); });
    }
    app.casillas_solicitud.recordar = false;
    con_estado(app.compartido, [&](Estado& e) {
        // Taking the sender marks the request answered; the network side clears it.
        if (!e.solicitud || !e.solicitud->respuesta) return;
        auto emisor = std::move(*e.solicitud->respuesta);
        e.solicitud->respuesta.reset();
        (void)std::move(emisor).enviar(aceptada ? RespuestaSolicitud(d.permisos) : RespuestaSolicitud());
    });
}

namespace {

std::atomic<bool> CAPTURA_PEDIDA{false};

}  // namespace

void paso_captura(App& app, double tiempo) {
    const char* ruta = std::getenv("BRINVEL_CAPTURA");
    if (!ruta) return;
    if (tiempo > 3.0 && !CAPTURA_PEDIDA.exchange(true)) {
        std::filesystem::path destino(ruta);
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
MedidaInicio disposicion_inicio(App& app) {
    struct Red {
        bool nodo;
        uint8_t en_linea;
        std::string texto;
    };
    Red red = con_estado(app.compartido, [](Estado& e) { return Red{e.nodo != nullptr, e.en_linea, e.texto_red}; });
    Paneles paneles;
    paneles.superior("encabezado", 58.0f, {FONDO_INICIO, Margenes{24.0f, 24.0f, 14.0f, 4.0f}}, [&] {
        encabezado(app.logo.get(), app.ventanas.ajustes, app.ventanas.ayuda, red.nodo, red.en_linea);
    });
    // With the demo scene "terminal" the terminal-and-assistant panel sits
    // beside the home page; it is drawn here once that panel exists.
    paneles.inferior("estado", 30.0f, {FONDO_INICIO, Margenes{24.0f, 24.0f, 2.0f, 10.0f}}, [&] { pie(red.texto); });
    MedidaInicio medida;
    paneles.central({FONDO_INICIO, Margenes{24.0f, 24.0f, 8.0f, 4.0f}}, [&] {
        ImGui::BeginChild("inicio", ImGui::GetContentRegionAvail(), false, ImGuiWindowFlags_NoBackground);
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        // The cards read what they show under one lock, before drawing.
        DatosTarjetaEquipo datos = con_estado(app.compartido, [](Estado& e) {
            DatosTarjetaEquipo d;
            d.direccion = e.direccion;
            d.codigo = e.codigo;
            d.clave = e.clave;
            d.en_directorio = e.en_directorio;
            d.restante = tiempo_restante_clave(e.clave_creada, std::chrono::steady_clock::now());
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
                // The connect card's fields and button follow its heading once built.
                encabezado_tarjeta(d);
            },
            ui);
        // The transfers list goes under the cards, once built, while
        // Estado.transferencias is not empty.
        medida.contenido = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y;
        medida.visible = w->InnerRect.GetHeight();
        ImGui::EndChild();
    });
    return medida;
}

// The technician layout: the session bar, the route strip while the route
// is relayed, the side panels that are open and the remote view.
void disposicion_tecnico(App& app) {
    struct Copia {
        std::string nombre;
        std::string motivo_relevo;
        std::string ruta;
        std::string sistema;
        Instante inicio;
        Permisos permisos;
    };
    auto copia = con_estado(app.compartido, [](Estado& e) -> std::optional<Copia> {
        if (!e.sesion_saliente) return std::nullopt;
        const Sesion& s = *e.sesion_saliente;
        return Copia{s.nombre, s.motivo_relevo, s.ruta, s.sistema, s.inicio, s.permisos};
    });
    if (!copia) return;
    Paneles paneles;
    // The session bar and toolbar are drawn inside "barra" once built.
    paneles.superior("barra", 44.0f, {color::BLANCO, Margenes{10.0f, 10.0f, 6.0f, 6.0f}}, [] {});
    if (!copia->motivo_relevo.empty()) {
        const EstiloTexto e{13.0f, Familia::Proporcional};
        float alto = std::max(20.0f, medir_texto("Va", e).y + 12.0f);
        paneles.superior("franja_red", alto, {color::AMBAR_CLARO, Margenes{24.0f, 24.0f, 6.0f, 6.0f}},
                         [&] { texto("Va por relevo cifrado. " + copia->motivo_relevo, e, color::TEXTO); });
    }
    // Side panels "terminal" (420 wide) and "chat" (300 wide), white with a
    // 14-point margin, hold their screens once built.
    if (app.ventanas.terminal)
        paneles.lateral_derecho("terminal", 420.0f, {color::BLANCO, Margenes::iguales(14.0f)}, [] {});
    if (app.ventanas.chat) paneles.lateral_derecho("chat", 300.0f, {color::BLANCO, Margenes::iguales(14.0f)}, [] {});
    // The remote view fills the rest.
    paneles.central({color::FONDO_REMOTO, Margenes{}}, [] {});
}

}  // namespace

void App::update() {
    VENTANA_DIBUJADA.store(true, std::memory_order_relaxed);
    FaseConexion fase = con_estado(compartido, [](Estado& e) { return e.fase; });
    bool conectada = fase.es<FaseConexion::Conectada>();

    if (paso_minimizar(modo_ventana, *comandos)) compartido.pedir_repintado();
    if (conectada && !modo_ventana.conexion_registrada) {
        if (auto par = par_de_sesion_saliente(compartido)) registrar_conexion_tecnico(*this, par->llave, par->equipo);
    }
    aplicar_recordado_pendiente(*this);

    bool sesion_ayudada =
        sesion_demo.has_value() || con_estado(compartido, [](Estado& e) { return e.sesion_entrante.has_value(); });
    aplicar_modos_app(*this, conectada, sesion_ayudada);

    std::optional<MedidaInicio> inicio;
    if (conectada) {
        disposicion_tecnico(*this);
    } else if (sesion_ayudada) {
        // Compact layout: the helped-side session bar, once it exists.
        Paneles paneles;
        paneles.central({color::BLANCO, Margenes::iguales(16.0f)}, [] {});
    } else {
        inicio = disposicion_inicio(*this);
    }

    // Windows in order: settings, help, history, naming, connection request.
    // Their contents are separate screens; the request's attention and
    // answer rules run here whatever draws it.
    if (auto s = preparar_solicitud(*this)) {
        (void)s;
    }

    dibujar_avisos(*this);

    if (inicio) {
        EstadoVentana ev = comandos->estado();
        if (auto alto = alto_para_inicio(inicio->contenido, inicio->visible, ImGui::GetMainViewport()->Size.y,
                                         ev.tamano_monitor)) {
            comandos->tamano_interior(ImVec2(TAMANO_INICIO.x, *alto));
        }
    }

    compartido.contexto->pedir_repintado_tras(500ms);
    paso_captura(*this, ImGui::GetTime());
}

void App::antes_del_cuadro() {
    if (fuentes && fuentes->agregar_pendientes()) compartido.pedir_repintado();
}

}  // namespace brinvel
