#include "piezas/paneles.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace brinvel {

namespace {

constexpr ImGuiWindowFlags PANEL_FIJO = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;

}  // namespace

Paneles::Paneles() {
    ImGuiViewport* vp = ImGui::GetMainViewport();
    libre_ = ImRect(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y));
}

void Paneles::panel(const char* id, const ImRect& r, const OpcionesPanel& o, const std::function<void()>& contenido,
                    ImGuiWindowFlags extra) {
    ImGui::SetNextWindowPos(r.Min);
    ImGui::SetNextWindowSize(r.GetSize());
    ImGui::PushStyleColor(ImGuiCol_WindowBg, o.relleno);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin(id, nullptr, PANEL_FIJO | extra);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    const Margenes& m = o.margenes;
    ImGui::SetCursorPos(ImVec2(m.izquierda, m.arriba));
    ImVec2 interior(std::max(r.GetWidth() - m.izquierda - m.derecha, 1.0f),
                    std::max(r.GetHeight() - m.arriba - m.abajo, 1.0f));
    ImGui::BeginChild(
        "contenido", interior, false,
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    contenido();
    ImGui::EndChild();
    ImGui::End();
}

void Paneles::superior(const char* id, float alto, const OpcionesPanel& o, const std::function<void()>& contenido) {
    ImRect r(libre_.Min, ImVec2(libre_.Max.x, libre_.Min.y + alto));
    libre_.Min.y = r.Max.y;
    panel(id, r, o, contenido);
}

void Paneles::inferior(const char* id, float alto, const OpcionesPanel& o, const std::function<void()>& contenido) {
    ImRect r(ImVec2(libre_.Min.x, libre_.Max.y - alto), libre_.Max);
    libre_.Max.y = r.Min.y;
    panel(id, r, o, contenido);
}

void Paneles::lateral_derecho(const char* id, float ancho, const OpcionesPanel& o,
                              const std::function<void()>& contenido) {
    ImRect r(ImVec2(libre_.Max.x - ancho, libre_.Min.y), libre_.Max);
    libre_.Max.x = r.Min.x;
    panel(id, r, o, contenido);
}

void Paneles::central(const OpcionesPanel& o, const std::function<void()>& contenido) {
    ImRect r = libre_;
    panel("##central", r, o, contenido);
}

CierreDialogo dialogo_modal(const OpcionesDialogo& o, const std::function<void()>& contenido) {
    ImGuiViewport* vp = ImGui::GetMainViewport();

    // Backdrop over the whole window.
    std::string fondo_id = std::string("##fondo-") + o.id;
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, rgb(0x000000, o.alfa_fondo));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::Begin(fondo_id.c_str(), nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    ImGuiWindow* fondo = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(fondo);
    bool clic_fondo = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
    ImGui::End();

    // The dialog, centred.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    float alto_maximo = o.alto_maximo > 0 ? o.alto_maximo : FLT_MAX;
    if (o.ancho > 0)
        ImGui::SetNextWindowSizeConstraints(ImVec2(o.ancho, 0), ImVec2(o.ancho, alto_maximo));
    else
        ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, alto_maximo));
    ImGui::PushStyleColor(ImGuiCol_WindowBg, color::BLANCO);
    ImGui::PushStyleColor(ImGuiCol_Border, color::BORDE);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, o.borde ? 1.0f : 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(o.margenes.izquierda, o.margenes.arriba));
    ImGui::Begin(o.id, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    ImGuiWindow* ventana = ImGui::GetCurrentWindow();
    if (ventana->Appearing) ImGui::SetWindowFocus();
    ImGui::BringWindowToDisplayFront(ventana);
    contenido();
    bool escape = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows) &&
                  ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    ImRect rect = ventana->Rect();
    ImGui::End();

    // The dialog's shadow lies on the backdrop, under the dialog.
    pintar_sombra(fondo->DrawList, rect, 12.0f, Sombra{ImVec2(0, 4), 16.0f, color::SOMBRA_VENTANA}, true);
    // A click on the backdrop must not leave the keyboard without its dialog.
    if (GImGui->NavWindow == fondo) ImGui::FocusWindow(ventana);

    if (escape) return CierreDialogo::Escape;
    if (clic_fondo) return CierreDialogo::Fondo;
    return CierreDialogo::Ninguno;
}

}  // namespace brinvel
