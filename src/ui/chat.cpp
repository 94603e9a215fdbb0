#include "ui/chat.hpp"

#include "base/texto.hpp"
#include "estado/tiempo.hpp"
#include "ui/dibujo.hpp"
#include "ui/fuentes.hpp"
#include "ui/widgets.hpp"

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

}  // namespace

void enviar_chat(App& app) {
    app.enfocar_chat = true;
    std::string linea(recortar(app.texto_chat));
    if (linea.empty()) return;
    app.texto_chat.clear();
    con_estado(app.compartido, [&](Estado& e) {
        Sesion* s = e.sesion_saliente ? &*e.sesion_saliente : (e.sesion_entrante ? &*e.sesion_entrante : nullptr);
        if (s) (void)s->salida.enviar(Chat{linea});
    });
    modificar(app.compartido, [&](Estado& e) { e.chat.push_back(MensajeChat{linea, hora_local(), true}); });
}

void lista_chat(App& app, float alto) {
    auto lineas = con_estado(app.compartido, [](Estado& e) {
        e.no_leidos = 0;
        return e.chat;
    });
    float ancho = ImGui::GetContentRegionAvail().x;
    ImGui::BeginChild("##lista-chat", ImVec2(ancho, std::max(alto, 1.0f)), false, ImGuiWindowFlags_NoBackground);
    float interior = ImGui::GetContentRegionAvail().x;
    if (lineas.empty()) {
        texto_envuelto("Escriba aquí para hablar con la otra persona.", EstiloTexto{13.0f, Familia::Proporcional},
                       color::GRIS, interior);
    } else {
        for (const MensajeChat& m : lineas) burbuja(m, interior);
    }
    // New lines keep the list at its end.
    if (lineas.size() != app.lineas_chat_vistas) {
        ImGui::SetScrollHereY(1.0f);
        app.lineas_chat_vistas = lineas.size();
    }
    ImGui::EndChild();

    // The input row.
    float ancho_campo = std::max(ImGui::GetContentRegionAvail().x - 46.0f, 1.0f);
    if (app.enfocar_chat) {
        app.enfocar_chat = false;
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
    ImGui::InputTextWithHint("##mensaje", "Mensaje", &app.texto_chat);
    cursor_verde(ImGui::GetItemID(), ImVec2(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                                            ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y));
    bool enter = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                                ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
    ImGui::PopStyleColor(5);
    ImGui::PopStyleVar(2);
    ImGui::PopFont();
    ImGui::SameLine(0.0f, 8.0f);
    bool clic = boton_enviar("Enviar");
    if (enter || clic) enviar_chat(app);
}

void panel_chat(App& app) {
    float x0 = ImGui::GetCursorPosX();
    float ancho = ImGui::GetContentRegionAvail().x;
    texto("Chat", EstiloTexto{16.0f, Familia::Negrita}, color::TEXTO);
    ImGui::SameLine();
    ImGui::SetCursorPosX(x0 + ancho - 20.0f);
    boton_cerrar_panel(app.ventanas.chat);
    lista_chat(app, ImGui::GetContentRegionAvail().y - 52.0f);
}

}  // namespace brinvel
