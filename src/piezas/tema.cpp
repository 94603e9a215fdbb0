#include "piezas/tema.hpp"

namespace brinvel {

void estilos_texto(ImGuiStyle& s) {
    ImGui::StyleColorsLight(&s);
    auto c = [&](ImGuiCol i, ImU32 v) { s.Colors[i] = ImGui::ColorConvertU32ToFloat4(v); };
    c(ImGuiCol_Text, color::TEXTO);
    c(ImGuiCol_TextDisabled, color::GRIS);
    c(ImGuiCol_WindowBg, color::BLANCO);
    c(ImGuiCol_ChildBg, rgb(0xffffff, 0));
    c(ImGuiCol_PopupBg, color::BLANCO);
    c(ImGuiCol_Border, color::BORDE);
    c(ImGuiCol_BorderShadow, rgb(0, 0));
    // Widgets: white at rest, pale green while hovered, the accent when pressed.
    c(ImGuiCol_FrameBg, color::BLANCO);
    c(ImGuiCol_FrameBgHovered, color::FONDO_HOVER);
    c(ImGuiCol_FrameBgActive, color::FONDO_HOVER);
    c(ImGuiCol_Button, color::BLANCO);
    c(ImGuiCol_ButtonHovered, color::FONDO_HOVER);
    c(ImGuiCol_ButtonActive, rgb(0xd3f9de));
    c(ImGuiCol_Header, color::FONDO_HOVER);
    c(ImGuiCol_HeaderHovered, color::FONDO_HOVER);
    c(ImGuiCol_HeaderActive, rgb(0xd3f9de));
    c(ImGuiCol_CheckMark, color::VERDE);
    c(ImGuiCol_SliderGrab, color::VERDE);
    c(ImGuiCol_SliderGrabActive, color::TRAZO_SELECCION);
    c(ImGuiCol_TextSelectedBg, color::SELECCION);
    c(ImGuiCol_Separator, color::BORDE);
    c(ImGuiCol_ScrollbarBg, rgb(0xffffff, 0));
    c(ImGuiCol_ScrollbarGrab, color::BORDE);
    c(ImGuiCol_ScrollbarGrabHovered, rgb(0xb8c0bb));
    c(ImGuiCol_ScrollbarGrabActive, color::GRIS);
    c(ImGuiCol_TitleBg, color::PANEL);
    c(ImGuiCol_TitleBgActive, color::PANEL);
    c(ImGuiCol_MenuBarBg, color::FONDO_TENUE);
    c(ImGuiCol_NavHighlight, color::VERDE);
    c(ImGuiCol_ModalWindowDimBg, rgb(0x000000, 120));

    s.FrameRounding = 4.0f;
    s.GrabRounding = 4.0f;
    s.PopupRounding = 4.0f;
    s.ScrollbarRounding = 4.0f;
    s.ChildRounding = 4.0f;
    s.TabRounding = 4.0f;
    s.WindowRounding = 6.0f;
    s.FrameBorderSize = 1.0f;
    s.WindowBorderSize = 1.0f;
    s.PopupBorderSize = 1.0f;
    s.ChildBorderSize = 0.0f;
    s.ItemSpacing = ImVec2(8.0f, 8.0f);
    s.ItemInnerSpacing = ImVec2(8.0f, 8.0f);
    s.FramePadding = ImVec2(12.0f, 5.0f);
    s.WindowPadding = ImVec2(8.0f, 8.0f);
    s.ScrollbarSize = 10.0f;
    s.AntiAliasedLines = true;
    s.AntiAliasedFill = true;
}

}  // namespace brinvel
