#include "ui/chat.hpp"

#include "base/texto.hpp"
#include "estado/tiempo.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

namespace brinvel {

namespace {

// One bubble with its time under it, right-aligned when own.
void burbuja(const MensajeChat& m, float ancho_lista) {
    const EstiloTexto e{14.0f, Familia::Proporcional};
    ImFont* f = fuente_de(e);
    float envoltura = ancho_lista * 0.8f;
    ImVec2 t = f->CalcTextSizeA(e.tamano, FLT_MAX, envoltura, m.texto.c_str(), m.texto.c_str() + m.texto.size());
    const Margenes mg{10.0f, 10.0f, 6.0f, 6.0f};
    float ancho = t.x + mg.izquierda + mg.derecha;
    float x0 = ImGui::GetCursorPosX();
    if (m.propio) ImGui::SetCursorPosX(x0 + std::max(0.0f, ancho_lista - ancho));
    {
        Marco::Opciones o;
        o.relleno = m.propio ? color::VERDE : color::PANEL;
        o.radio = 8.0f;
        o.margenes = mg;
        Marco marco(o);
        ImGui::PushFont(f);
        ImGui::PushStyleColor(ImGuiCol_Text, m.propio ? color::BLANCO : color::TEXTO);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + envoltura);
        ImGui::TextUnformatted(m.texto.c_str(), m.texto.c_str() + m.texto.size());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::PopFont();
        marco.terminar();
    }
    const EstiloTexto eh{11.0f, Familia::Proporcional};
    ImVec2 th = medir_texto(m.hora, eh);
    ImGui::SetCursorPosX(m.propio ? x0 + std::max(0.0f, ancho_lista - th.x) : x0);
    texto(m.hora, eh, color::GRIS);
}

// How far a row moves the cursor down, laid out from a whole-point height:
// the bubble (its text wrapped as the bubble wraps it, within the margins)
// and the time under it, each followed by the item spacing.
float alto_fila(const MensajeChat& m, float ancho_lista) {
    ImGui::PushFont(fuente_de(EstiloTexto{14.0f, Familia::Proporcional}));
    float texto_y = ImGui::CalcTextSize(m.texto.c_str(), m.texto.c_str() + m.texto.size(), false, ancho_lista * 0.8f).y;
    ImGui::PopFont();
    const float espaciado = ImGui::GetStyle().ItemSpacing.y;
    float burbuja = std::floor(6.0f + texto_y + 6.0f + espaciado);
    return std::floor(burbuja + medir_texto(m.hora, EstiloTexto{11.0f, Familia::Proporcional}).y + espaciado);
}

// Rows this close to the view are drawn too: a bubble's smoothed edge and a
// tall glyph reach past the row's box.
constexpr float MARGEN_VISTA = 16.0f;

// The rows in view and the last one (where the list scrolls to); the cursor
// skips over the others by their measured heights.
void filas_chat(VistaChat& v, float ancho) {
    const float espaciado = ImGui::GetStyle().ItemSpacing.y;
    if (ancho != v.ancho || espaciado != v.espaciado) {
        v.ancho = ancho;
        v.espaciado = espaciado;
        v.medidas = 0;
    }
    v.medidas_en_cuadro = v.filas.size() - v.medidas;
    v.dibujadas_en_cuadro = 0;
    for (; v.medidas < v.filas.size(); ++v.medidas)
        v.filas[v.medidas].alto = alto_fila(v.filas[v.medidas].mensaje, ancho);

    ImRect vista = ImGui::GetCurrentWindow()->ClipRect;
    vista.Expand(ImVec2(0.0f, MARGEN_VISTA));
    const ImVec2 inicio = ImGui::GetCursorScreenPos();
    const size_t n = v.filas.size();
    size_t k = 0;
    float y = 0;
    while (k + 1 < n && inicio.y + y + v.filas[k].alto <= vista.Min.y) y += v.filas[k++].alto;
    // Rows after the first start on whole points.
    if (k > 0) ImGui::SetCursorScreenPos(ImVec2(inicio.x, std::floor(inicio.y) + y));
    for (; k < n; ++k) {
        float arriba = ImGui::GetCursorScreenPos().y;
        if (k + 1 < n && arriba >= vista.Max.y) {
            float resto = 0;
            for (; k + 1 < n; ++k) resto += v.filas[k].alto;
            arriba += resto;
            ImGui::SetCursorScreenPos(ImVec2(inicio.x, arriba));
        }
        burbuja(v.filas[k].mensaje, ancho);
        ++v.dibujadas_en_cuadro;
        // What a row drawn from a whole point really took is kept: at some
        // display scales the text height rounds differently on screen.
        if (arriba == std::floor(arriba)) v.filas[k].alto = ImGui::GetCursorScreenPos().y - arriba;
    }
}

}  // namespace

void enviar_chat(MemoriaChat& chat, const Compartido& compartido) {
    chat.enfocar_chat = true;
    std::string linea(recortar(chat.texto_chat));
    if (linea.empty()) return;
    chat.texto_chat.clear();
    chat.vista_chat.propias += 1;
    con_estado(compartido, [&](Estado& e) {
        Sesion* s = e.sesiones.sesion_saliente ? &*e.sesiones.sesion_saliente
                                               : (e.sesiones.sesion_entrante ? &*e.sesiones.sesion_entrante : nullptr);
        if (s) (void)s->salida.enviar(Chat{linea});
    });
    modificar(compartido, [&](Estado& e) { e.mensajes.chat.push_back(MensajeChat{linea, hora_local(), true}); });
}

void lista_chat(MemoriaChat& chat, const Compartido& compartido, float alto) {
    // Only the lines added since the last frame are copied.
    bool cambio = con_estado(compartido, [&](Estado& e) { return poner_al_dia(chat.vista_chat, e); });
    float ancho = ImGui::GetContentRegionAvail().x;
    ImGui::BeginChild("##lista-chat", ImVec2(ancho, std::max(alto, 1.0f)), false, ImGuiWindowFlags_NoBackground);
    float interior = ImGui::GetContentRegionAvail().x;
    if (chat.vista_chat.filas.empty()) {
        texto_envuelto("Escriba aquí para hablar con la otra persona.", EstiloTexto{13.0f, Familia::Proporcional},
                       color::GRIS, interior);
    } else {
        filas_chat(chat.vista_chat, interior);
    }
    // New lines keep the list at its end. The toolkit scrolls on the next
    // frame: asked for now, or the line stays out of sight until some later
    // repaint.
    if (cambio) {
        ImGui::SetScrollHereY(1.0f);
        compartido.pedir_repintado();
    }
    ImGui::EndChild();

    // The input row.
    float ancho_campo = std::max(ImGui::GetContentRegionAvail().x - 46.0f, 1.0f);
    if (chat.enfocar_chat) {
        chat.enfocar_chat = false;
        ImGui::SetKeyboardFocusHere();
    }
    ImGui::PushFont(fuente_de(EstiloTexto{14.0f, Familia::Proporcional}));
    // 38 high: the padding fills what the 14-point line leaves.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 12.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, color::PANEL);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, color::PANEL);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, color::PANEL);
    ImGui::PushStyleColor(ImGuiCol_Text, color::TEXTO);
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, color::GRIS);
    ImGui::SetNextItemWidth(ancho_campo);
    ImGui::InputTextWithHint("##mensaje", "Mensaje", &chat.texto_chat);
    cursor_verde(ImGui::GetItemID(), ImVec2(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                                            ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y));
    bool enter = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                                ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    ImGui::SameLine(0.0f, 8.0f);
    bool clic = boton_enviar("Enviar");
    if (enter || clic) enviar_chat(chat, compartido);
}

void panel_chat(MemoriaChat& chat, const Compartido& compartido, bool& abierto) {
    float x0 = ImGui::GetCursorPosX();
    float ancho = ImGui::GetContentRegionAvail().x;
    texto("Chat", EstiloTexto{16.0f, Familia::Negrita}, color::TEXTO);
    ImGui::SameLine();
    ImGui::SetCursorPosX(x0 + ancho - 20.0f);
    boton_cerrar_panel(abierto);
    lista_chat(chat, compartido, ImGui::GetContentRegionAvail().y - 52.0f);
}

}  // namespace brinvel
