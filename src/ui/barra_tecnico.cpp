#include "ui/barra_tecnico.hpp"

#include "asincronia/runtime.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/widgets.hpp"
#include "ui/barra_nombre.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace brinvel {

using namespace std::chrono_literals;

namespace {

std::string por_ciento(float s) {
    char b[32];
    std::snprintf(b, sizeof b, "%.0f %%", static_cast<double>(s * 100.0f));
    return b;
}

}  // namespace

float escala_actual(const Zoom& z) { return z.modo == ModoZoom::Fijo ? z.factor.value_or(1.0f) : z.escala_en_uso; }

float acercar(float s0) {
    for (float s : ESCALAS) {
        if (s > s0 + TOLERANCIA_ESCALA) return s;
    }
    return ESCALAS.back();
}

float alejar(float s0) {
    for (auto it = ESCALAS.rbegin(); it != ESCALAS.rend(); ++it) {
        if (*it < s0 - TOLERANCIA_ESCALA) return *it;
    }
    return ESCALAS.front();
}

std::string etiqueta_escala(ModoZoom modo, float s0) {
    return modo == ModoZoom::AjustarVentana ? "Ajustar · " + por_ciento(s0) : por_ciento(s0);
}

std::string etiqueta_zoom(ModoZoom modo, std::optional<float> factor) {
    switch (modo) {
        case ModoZoom::AjustarVentana:
            return "Ajustar a la ventana";
        case ModoZoom::AjustarAncho:
            return "Ajustar al ancho";
        case ModoZoom::Fijo:
            break;
    }
    return por_ciento(factor.value_or(1.0f));
}

std::string etiqueta_resolucion(uint32_t ancho) { return ancho == 0 ? "Automática" : std::to_string(ancho) + " px"; }

std::string etiqueta_pantalla(uint32_t indice, const Pantalla& p) {
    return "Pantalla " + std::to_string(indice + 1) + " · " + std::to_string(p.ancho) + "×" + std::to_string(p.alto) +
           (p.principal ? " (principal)" : "");
}

Alternador alternador_terminal(size_t pendientes, bool abierto) {
    Alternador a;
    a.texto = pendientes > 0 && !abierto ? "Terminal · IA (" + std::to_string(pendientes) + ")" : "Terminal · IA";
    a.resaltado = pendientes > 0 || abierto;
    return a;
}

Alternador alternador_chat(uint32_t no_leidos, bool abierto) {
    Alternador a;
    std::string icono_chat = utf8(icono::CHAT);
    a.texto =
        no_leidos > 0 && !abierto ? icono_chat + "  Chat (" + std::to_string(no_leidos) + ")" : icono_chat + "  Chat";
    a.resaltado = no_leidos > 0 || abierto;
    return a;
}

void alternar_terminal(VentanasAbiertas& v) {
    bool antes = v.terminal;
    v.terminal = !antes;
    v.chat = v.chat && antes;
}

void alternar_chat(VentanasAbiertas& v) {
    bool antes = v.chat;
    v.chat = !antes;
    v.terminal = v.terminal && antes;
}

std::array<float, 3> alturas_medidor(uint32_t nivel) {
    float h = std::min(static_cast<float>(nivel) / 40.0f, 1.0f) * 13.0f;
    return {0.6f * h + 3.0f, 1.0f * h + 3.0f, 0.75f * h + 3.0f};
}

Progreso progreso_transferencias(const std::vector<Transferencia>& t) {
    Progreso p;
    uint64_t total = 0, hecho = 0;
    for (const auto& x : t) {
        if (x.terminado) continue;
        ++p.cuantos;
        total += x.tamano;
        hecho += x.hecho;
    }
    p.fraccion = total == 0 ? 0.0f : static_cast<float>(static_cast<double>(hecho) / static_cast<double>(total));
    return p;
}

std::string texto_progreso(const Progreso& p) {
    char b[64];
    std::snprintf(b, sizeof b, "%zu archivo(s) %.0f%%", p.cuantos, static_cast<double>(p.fraccion * 100.0f));
    return b;
}

void enviar_archivos_elegidos(const EntornoUi& entorno, const ServiciosTecnico& servicios,
                              const std::shared_ptr<nodo::Conexion>& conexion) {
    if (!servicios.selector_archivos) return;
    EleccionArchivos r = servicios.selector_archivos(entorno.comandos ? entorno.comandos->id_x11() : 0);
    if (!r) {
        avisar(entorno.compartido, "No se pudo abrir el selector de archivos.", false);
        return;
    }
    for (const std::string& ruta : *r) iniciar_envio_archivo(servicios, conexion, ruta);
}

namespace {

const EstiloTexto MENU{13.5f, Familia::Proporcional};
const EstiloTexto PISTA{12.0f, Familia::Proporcional};

void menu_pantallas(const EntornoUi& entorno, const std::vector<Pantalla>& pantallas, uint32_t elegida) {
    for (uint32_t i = 0; i < pantallas.size(); ++i) {
        bool sel = i == elegida;
        if (ImGui::Selectable(etiqueta_pantalla(i, pantallas[i]).c_str(), sel) && !sel) {
            modificar(entorno.compartido, [&](Estado& e) { e.vista.pantalla_elegida = i; });
            enviar_evento(entorno.compartido, ElegirPantalla{i});
            ImGui::CloseCurrentPopup();
        }
    }
}

void menu_resolucion(const EntornoUi& entorno, MemoriaVista& vista) {
    texto("Menos resolución = más fluido en conexiones lentas.", PISTA, color::GRIS);
    for (uint32_t w : RESOLUCIONES) {
        bool sel = w == vista.resolucion;
        if (ImGui::Selectable(etiqueta_resolucion(w).c_str(), sel) && !sel) {
            vista.resolucion = w;
            enviar_evento(entorno.compartido, Resolucion{w});
            ImGui::CloseCurrentPopup();
        }
    }
}

void menu_escala(Zoom& z) {
    texto("100 % = un píxel del equipo por cada punto de esta pantalla.", PISTA, color::GRIS);
    if (ImGui::Selectable("Ajustar a la ventana", z.modo == ModoZoom::AjustarVentana)) {
        z.modo = ModoZoom::AjustarVentana;
        ImGui::CloseCurrentPopup();
    }
    if (ImGui::Selectable("Ajustar al ancho", z.modo == ModoZoom::AjustarAncho)) {
        z.modo = ModoZoom::AjustarAncho;
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    for (float s : ESCALAS) {
        bool sel = z.modo == ModoZoom::Fijo && z.factor && *z.factor == s;
        if (ImGui::Selectable(por_ciento(s).c_str(), sel)) {
            z.modo = ModoZoom::Fijo;
            z.factor = s;
            ImGui::CloseCurrentPopup();
        }
    }
}

}  // namespace

void menu_herramientas(const EntornoUi& entorno, MemoriaVista& vista, const ServiciosTecnico& servicios, bool archivos,
                       const std::shared_ptr<nodo::Conexion>& conexion) {
    ImGui::PushFont(fuente_de(MENU));
    ImGui::Dummy(ImVec2(230.0f, 0.0f));
    bool elegir = false;
    if (archivos) {
        if (ImGui::Selectable((utf8(icono::CARPETA) + "  Enviar archivos…").c_str())) {
            ImGui::CloseCurrentPopup();
            elegir = true;
        }
    } else {
        ImGui::BeginDisabled();
        ImGui::Selectable("Enviar archivos… (no autorizado)");
        ImGui::EndDisabled();
    }
    ImGui::Separator();
    auto [pantallas, elegida] = con_estado(entorno.compartido, [](Estado& e) {
        return std::make_pair(e.vista.pantallas_remotas, e.vista.pantalla_elegida);
    });
    if (pantallas.size() >= 2) {
        if (ImGui::BeginMenu(("Pantalla: " + std::to_string(elegida + 1)).c_str())) {
            menu_pantallas(entorno, pantallas, elegida);
            ImGui::EndMenu();
        }
    }
    if (ImGui::BeginMenu(("Resolución: " + etiqueta_resolucion(vista.resolucion)).c_str())) {
        menu_resolucion(entorno, vista);
        ImGui::EndMenu();
    }
    if (ImGui::BeginMenu(("Escala: " + etiqueta_zoom(vista.zoom.modo, vista.zoom.factor)).c_str())) {
        menu_escala(vista.zoom);
        ImGui::EndMenu();
    }
    ImGui::PopFont();
    // The dialog blocks this frame until the technician chooses.
    if (elegir) enviar_archivos_elegidos(entorno, servicios, conexion);
}

namespace {

constexpr float ESPACIO = 8.0f;

// Places controls from the right edge leftwards, each centred on the row.
class FilaDerecha {
public:
    FilaDerecha(float derecha, float centro_y) : x_(derecha), cy_(centro_y) {}
    // Moves the cursor for a control of `tam`; call before drawing it.
    void colocar(ImVec2 tam) {
        x_ -= tam.x;
        ImGui::SetCursorScreenPos(ImVec2(x_, std::floor(cy_ - tam.y * 0.5f)));
        x_ -= ESPACIO;
    }
    float x() const { return x_; }

private:
    float x_, cy_;
};

bool boton_lleno(const char* id, const std::string& s, EstiloTexto e, ImVec2 tam, ImU32 fondo, ImU32 letra,
                 ImU32 borde) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool pulsado = ImGui::InvisibleButton(id, tam);
    bool encima = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 fin(pos.x + tam.x, pos.y + tam.y);
    dl->AddRectFilled(pos, fin, encima && fondo == color::BLANCO ? color::FONDO_HOVER : fondo, 4.0f);
    if (borde)
        dl->AddRect(ImVec2(pos.x + 0.5f, pos.y + 0.5f), ImVec2(fin.x - 0.5f, fin.y - 0.5f), borde, 4.0f, 0, 1.0f);
    ImVec2 t = medir_texto(s, e);
    pintar_texto(dl, ImVec2(std::floor(pos.x + centrar(tam.x, t.x)), std::floor(pos.y + centrar(tam.y, t.y))), s, e,
                 letra);
    return pulsado;
}

ImVec2 tamano_alternador(const Alternador& a) {
    const EstiloTexto e{13.5f, Familia::Proporcional};
    ImVec2 t = medir_texto(a.texto, e);
    return ImVec2(t.x + ImGui::GetStyle().FramePadding.x * 2,
                  std::max(30.0f, t.y + ImGui::GetStyle().FramePadding.y * 2));
}

bool dibujar_alternador(const char* id, const Alternador& a, ImVec2 tam) {
    const EstiloTexto e{13.5f, Familia::Proporcional};
    return a.resaltado ? boton_lleno(id, a.texto, e, tam, color::VERDE, color::BLANCO, color::VERDE)
                       : boton_lleno(id, a.texto, e, tam, color::BLANCO, color::TEXTO, color::BORDE);
}

// 1. "Desconectar".
void boton_desconectar(const EntornoUi& entorno, FilaDerecha& fila) {
    const EstiloTexto e_desc{14.0f, Familia::Proporcional};
    ImVec2 t = medir_texto("Desconectar", e_desc);
    ImVec2 tam(t.x + 24.0f, 40.0f);
    fila.colocar(tam);
    if (boton_lleno("##desconectar", "Desconectar", e_desc, tam, color::ROJO, color::BLANCO, 0)) {
        con_estado(entorno.compartido, [&](Estado& e) {
            if (!e.sesiones.sesion_saliente) return;
            if (entorno.runtime)
                terminar_sesion(*e.sesiones.sesion_saliente, entorno.runtime->ejecutor());
            else
                terminar_sesion(*e.sesiones.sesion_saliente);
        });
    }
}

// 2-5. Zoom: "+", the scale label, "−"; all from the scale before any click.
void controles_zoom(Zoom& zoom, FilaDerecha& fila) {
    const ImVec2 relleno = ImGui::GetStyle().FramePadding;
    float s0 = escala_actual(zoom);
    const EstiloTexto e_estilo{13.0f, Familia::Proporcional};
    auto tam_estilo = [&](const char* s) {
        ImVec2 m = medir_texto(s, e_estilo);
        return ImVec2(m.x + relleno.x * 2, std::max(28.0f, m.y + relleno.y * 2));
    };
    fila.colocar(tam_estilo("+"));
    if (boton_estilo("+", false).pulsado) {
        zoom.modo = ModoZoom::Fijo;
        zoom.factor = acercar(s0);
    }
    ayuda_al_pasar("Acercar");
    const EstiloTexto e_escala{12.5f, Familia::Proporcional};
    std::string escala = etiqueta_escala(zoom.modo, s0);
    ImVec2 te = medir_texto(escala, e_escala);
    ImVec2 tam_escala(te.x + relleno.x * 2, te.y + relleno.y * 2);
    fila.colocar(tam_escala);
    ImGui::PushFont(fuente_de(e_escala));
    ImGui::PushStyleColor(ImGuiCol_Text, color::TEXTO);
    if (ImGui::Button((escala + "##escala").c_str(), tam_escala)) zoom.modo = ModoZoom::AjustarVentana;
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ayuda_al_pasar("Volver a ajustar a la ventana");
    fila.colocar(tam_estilo("\u2212"));
    if (boton_estilo("\u2212", false).pulsado) {
        zoom.modo = ModoZoom::Fijo;
        zoom.factor = alejar(s0);
    }
    ayuda_al_pasar("Alejar");
}

// 6. The tools menu.
void boton_herramientas(const EntornoUi& entorno, MemoriaVista& vista, const ServiciosTecnico& servicios,
                        const CopiaSesionTecnico& copia, FilaDerecha& fila) {
    const ImVec2 relleno = ImGui::GetStyle().FramePadding;
    const EstiloTexto e_menu{13.5f, Familia::Proporcional};
    ImVec2 tm = medir_texto("Herramientas ▾", e_menu);
    ImVec2 tam_menu(tm.x + relleno.x * 2, tm.y + relleno.y * 2);
    fila.colocar(tam_menu);
    ImGui::PushFont(fuente_de(e_menu));
    if (ImGui::Button("Herramientas ▾", tam_menu)) ImGui::OpenPopup("##herramientas");
    ImGui::PopFont();
    ayuda_al_pasar("Enviar archivos, pantalla, resolución y escala");
    // A drop-down: under the button, aligned with its left edge.
    ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y));
    if (ImGui::BeginPopup("##herramientas")) {
        // Escape closes the menu with any submenu open in it.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
            ImGui::CloseCurrentPopup();
        else
            menu_herramientas(entorno, vista, servicios, copia.permisos.archivos, copia.conexion);
        ImGui::EndPopup();
    }
}

// 7-8. The side panel toggles.
void alternadores_paneles(const EntornoUi& entorno, VentanasAbiertas& ventanas, bool control, FilaDerecha& fila) {
    auto [pendientes, no_leidos] = con_estado(entorno.compartido, [](Estado& e) {
        return std::make_pair(e.asistente.aprobaciones_pendientes.size(), e.mensajes.no_leidos);
    });
    Alternador term = alternador_terminal(pendientes, ventanas.terminal);
    ImVec2 tam_term = tamano_alternador(term);
    fila.colocar(tam_term);
    if (dibujar_alternador("##terminal", term, tam_term)) alternar_terminal(ventanas);
    ayuda_al_pasar(control ? "Terminal del equipo y asistente de IA"
                           : "Sin permiso de control: el equipo no ejecutará comandos");
    Alternador chat = alternador_chat(no_leidos, ventanas.chat);
    ImVec2 tam_chat = tamano_alternador(chat);
    fila.colocar(tam_chat);
    if (dibujar_alternador("##chat", chat, tam_chat)) alternar_chat(ventanas);
}

// 9-11. Voice: the meter of the other side's level and the microphone.
void controles_voz(const EntornoUi& entorno, FilaDerecha& fila) {
    struct EstadoVoz {
        bool abierto = false;
        uint32_t nivel = 0;
    };
    EstadoVoz voz = con_estado(entorno.compartido, [](Estado& e) {
        Sesion* s = e.sesiones.sesion_saliente ? &*e.sesiones.sesion_saliente
                                               : (e.sesiones.sesion_entrante ? &*e.sesiones.sesion_entrante : nullptr);
        if (!s) return EstadoVoz{};
        return EstadoVoz{s->voz.abierto->load(), s->voz.nivel_bocinas->load()};
    });
    fila.colocar(ImVec2(16.0f, 16.0f));
    {
        ImVec2 pos = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(16.0f, 16.0f));
        ImDrawList* dl = ImGui::GetWindowDrawList();
        auto alturas = alturas_medidor(voz.nivel);
        ImU32 c = voz.nivel >= 4 ? color::VERDE : rgb(0x16a34a, 89);
        for (int i = 0; i < 3; ++i) {
            float x = pos.x + 1.0f + 5.5f * static_cast<float>(i);
            dl->AddRectFilled(ImVec2(x, pos.y + 16.0f - alturas[i]), ImVec2(x + 3.5f, pos.y + 16.0f), c, 1.0f);
        }
        if (voz.nivel >= 4) entorno.compartido.contexto->pedir_repintado_tras(60ms);
    }
    fila.colocar(ImVec2(38.0f, 38.0f));
    {
        std::string g = utf8(voz.abierto ? icono::MICROFONO : icono::MICROFONO_CERRADO);
        const EstiloTexto e{19.0f, Familia::Iconos};
        bool clic = voz.abierto
                        ? boton_lleno("##microfono", g, e, ImVec2(38, 38), color::VERDE, color::BLANCO, 0)
                        : boton_lleno("##microfono", g, e, ImVec2(38, 38), color::BLANCO, color::TEXTO, color::BORDE);
        ayuda_al_pasar(voz.abierto ? "Cerrar el micrófono"
                                   : "Abrir el micrófono para hablar (use audífonos para evitar eco)");
        if (clic) {
            con_estado(entorno.compartido, [](Estado& e) {
                Sesion* s = e.sesiones.sesion_saliente
                                ? &*e.sesiones.sesion_saliente
                                : (e.sesiones.sesion_entrante ? &*e.sesiones.sesion_entrante : nullptr);
                if (!s) return;
                bool nuevo = !s->voz.abierto->load();
                s->voz.abierto->store(nuevo);
                (void)s->voz.microfono.enviar(nuevo);
            });
        }
    }
}

// 12. Transfers.
void progreso_en_barra(const EntornoUi& entorno, FilaDerecha& fila) {
    Progreso p = con_estado(entorno.compartido, [](Estado& e) { return progreso_transferencias(e.transferencias); });
    if (p.cuantos > 0) {
        ImVec2 tam_p(110.0f, ImGui::GetFrameHeight());
        fila.colocar(tam_p);
        ImGui::PushStyleColor(ImGuiCol_PlotHistogram, color::VERDE);
        ImGui::ProgressBar(std::min(p.fraccion, 1.0f), ImVec2(110.0f, 0.0f), texto_progreso(p).c_str());
        ImGui::PopStyleColor();
    }
}

// The separator, then the naming strip in what is left.
void separador_y_nombre(const EntornoUi& entorno, MemoriaHistorial& historial, const CopiaSesionTecnico& copia,
                        FilaDerecha& fila, ImRect area) {
    // 13. The separator.
    fila.colocar(ImVec2(1.0f, area.GetHeight()));
    ImVec2 sp = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddLine(sp, ImVec2(sp.x, sp.y + area.GetHeight()),
                                        ImGui::GetColorU32(ImGuiCol_Separator));

    // 14. The naming strip takes what is left.
    float izquierda = area.Min.x;
    float ancho = std::max(fila.x() - izquierda, 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(izquierda, area.Min.y));
    ImGui::BeginChild("##nombre", ImVec2(ancho, area.GetHeight()), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    ImGui::SetCursorPosY(centrar(area.GetHeight(), ImGui::GetFrameHeight()));
    barra_nombre(entorno, historial, copia.nombre, copia.motivo_relevo, copia.permisos.control, copia.inicio,
                 copia.ruta);
    ImGui::EndChild();
}

void barra_herramientas(const EntornoUi& entorno, MemoriaVista& vista, VentanasAbiertas& ventanas,
                        MemoriaHistorial& historial, const ServiciosTecnico& servicios, const CopiaSesionTecnico& copia,
                        ImRect area) {
    FilaDerecha fila(area.Max.x, area.GetCenter().y);
    boton_desconectar(entorno, fila);
    controles_zoom(vista.zoom, fila);
    boton_herramientas(entorno, vista, servicios, copia, fila);
    alternadores_paneles(entorno, ventanas, copia.permisos.control, fila);
    controles_voz(entorno, fila);
    progreso_en_barra(entorno, fila);
    separador_y_nombre(entorno, historial, copia, fila, area);
}

}  // namespace

void barra_sesion_tecnico(const EntornoUi& entorno, MemoriaVista& vista, VentanasAbiertas& ventanas,
                          MemoriaHistorial& historial, const ServiciosTecnico& servicios,
                          const CopiaSesionTecnico& copia) {
    // The row lies between the vertical margins, but the area given spans
    // the panel's whole height: the controls taller than the row (the
    // microphone, "Desconectar") are drawn and clicked whole.
    ImVec2 inicio = ImGui::GetCursorScreenPos();
    ImVec2 disponible = ImGui::GetContentRegionAvail();
    ImRect area(ImVec2(inicio.x, inicio.y + MARGEN_VERTICAL_BARRA),
                ImVec2(inicio.x + disponible.x, inicio.y + disponible.y - MARGEN_VERTICAL_BARRA));
    if (entorno.logo) {
        ImGui::SetCursorScreenPos(ImVec2(inicio.x, std::floor(area.GetCenter().y - 12.0f)));
        ImGui::Image(entorno.logo->id(), ImVec2(24.0f, 24.0f));
    }
    area.Min.x += 24.0f + ESPACIO;
    barra_herramientas(entorno, vista, ventanas, historial, servicios, copia, area);
}

}  // namespace brinvel
