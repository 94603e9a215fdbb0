#include "piezas/widgets.hpp"

#include "piezas/dibujo.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/tema.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace brinvel {

namespace {

bool deshabilitado() { return (GImGui->CurrentItemFlags & ImGuiItemFlags_Disabled) != 0; }

// Draws one icon glyph centred on `centro`.
void pintar_glifo(ImDrawList* dl, ImVec2 centro, char32_t glifo, float tamano, ImU32 color) {
    std::string s = utf8(glifo);
    EstiloTexto e{tamano, Familia::Iconos};
    ImVec2 t = medir_texto(s, e);
    pintar_texto(dl, ImVec2(std::floor(centro.x - t.x * 0.5f + 0.5f), std::floor(centro.y - t.y * 0.5f + 0.5f)), s, e,
                 color);
}

// Claims a clickable rectangle at the cursor.
struct Zona {
    ImRect bb;
    bool visible = false;
    bool pulsado = false;
    bool encima = false;
    bool sostenido = false;
};

Zona reclamar(ImGuiID id, ImVec2 tamano) {
    Zona z;
    ImVec2 pos = ImGui::GetCursorScreenPos();
    z.bb = ImRect(pos, ImVec2(pos.x + tamano.x, pos.y + tamano.y));
    ImGui::ItemSize(tamano);
    z.visible = ImGui::ItemAdd(z.bb, id);
    if (z.visible) z.pulsado = ImGui::ButtonBehavior(z.bb, id, &z.encima, &z.sostenido);
    return z;
}

}  // namespace

void cursor_verde(ImGuiID id, ImVec2 origen) {
    ImGuiContext& g = *GImGui;
    ImGuiInputTextState* st = ImGui::GetInputTextState(id);
    if (!st || g.ActiveId != id) return;
    // The toolkit's blink: shown for 0.8 s of every 1.2 s, and always right after typing.
    bool visible =
        !g.IO.ConfigInputTextCursorBlink || st->CursorAnim <= 0.0f || std::fmod(st->CursorAnim, 1.20f) <= 0.80f;
    if (!visible) return;
    int cursor = std::clamp(st->Stb.cursor, 0, st->CurLenW);
    std::string antes;
    for (int i = 0; i < cursor; ++i) antes += utf8(st->TextW[i]);
    const float tamano = ImGui::GetFontSize();
    float x = ImGui::GetFont()->CalcTextSizeA(tamano, FLT_MAX, 0.0f, antes.c_str()).x;
    float cx = origen.x + x - st->ScrollX;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(cx - 0.25f, origen.y), ImVec2(cx + 1.25f, origen.y + tamano),
                                              color::VERDE);
}

void retener_foco() {
    if (ImGui::IsItemActive() || ImGui::IsItemDeactivated()) return;
    if (ImGui::IsAnyItemActive() || ImGui::IsAnyMouseDown()) return;
    ImGui::SetKeyboardFocusHere(-1);
}

void ayuda_al_pasar(std::string_view ayuda) {
    if (ayuda.empty() || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 24.0f);
    std::string copia(ayuda);
    ImGui::TextUnformatted(copia.c_str());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

RespuestaBoton boton_principal(std::string_view texto_boton, float ancho) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    std::string s(texto_boton);
    ImGuiID id = w->GetID(s.c_str());
    const float alto = 46.0f;
    Zona z = reclamar(id, ImVec2(ancho, alto));
    if (!z.visible) return {};
    bool apagado = deshabilitado();
    ImDrawList* dl = w->DrawList;
    ImU32 relleno = apagado ? rgb(0x9aa19d) : (z.encima ? rgb(0x1c221e) : rgb(0x000000));
    dl->AddRectFilled(z.bb.Min, z.bb.Max, relleno, 4.0f);
    ImRect cuadro(ImVec2(z.bb.Max.x - alto, z.bb.Min.y), z.bb.Max);
    dl->AddRectFilled(cuadro.Min, cuadro.Max, apagado ? rgb(0x7fb893) : color::VERDE, 4.0f,
                      ImDrawFlags_RoundCornersRight);
    pintar_glifo(dl, cuadro.GetCenter(), icono::FLECHA, 20.0f, color::BLANCO);
    EstiloTexto e{16.0f, Familia::Proporcional};
    ImVec2 t = medir_texto(s, e);
    pintar_texto(dl, ImVec2(z.bb.Min.x + 22.0f, std::floor(z.bb.Min.y + centrar(alto, t.y))), s, e, color::BLANCO);
    if (z.encima && !apagado) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return {z.pulsado && !apagado, z.encima};
}

RespuestaBoton boton_estilo(std::string_view texto_boton, bool seleccionado) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    std::string s(texto_boton);
    ImGuiID id = w->GetID(s.c_str());
    EstiloTexto e{13.0f, Familia::Proporcional};
    ImVec2 t = medir_texto(s, e);
    const ImVec2 relleno_interior = ImGui::GetStyle().FramePadding;
    ImVec2 tamano(t.x + relleno_interior.x * 2, std::max(28.0f, t.y + relleno_interior.y * 2));
    Zona z = reclamar(id, tamano);
    if (!z.visible) return {};
    ImDrawList* dl = w->DrawList;
    ImU32 fondo = seleccionado ? color::TEXTO : (z.encima ? color::FONDO_HOVER : color::BLANCO);
    ImU32 borde = seleccionado ? color::TEXTO : (z.encima ? color::VERDE : color::BORDE);
    dl->AddRectFilled(z.bb.Min, z.bb.Max, fondo, 4.0f);
    dl->AddRect(ImVec2(z.bb.Min.x + 0.5f, z.bb.Min.y + 0.5f), ImVec2(z.bb.Max.x - 0.5f, z.bb.Max.y - 0.5f), borde, 4.0f,
                0, 1.0f);
    pintar_texto(
        dl, ImVec2(std::floor(z.bb.Min.x + centrar(tamano.x, t.x)), std::floor(z.bb.Min.y + centrar(tamano.y, t.y))), s,
        e, seleccionado ? color::BLANCO : color::TEXTO);
    return {z.pulsado, z.encima};
}

bool boton_icono(char32_t glifo, ImU32 color_icono, std::string_view ayuda, bool oscuro) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    char clave[48];
    std::snprintf(clave, sizeof clave, "icono-%x-%d", static_cast<unsigned>(glifo), oscuro ? 1 : 0);
    ImGui::PushID(std::string(ayuda).c_str());
    ImGuiID id = w->GetID(clave);
    ImGui::PopID();
    Zona z = reclamar(id, ImVec2(38.0f, 38.0f));
    if (!z.visible) return false;
    ImDrawList* dl = w->DrawList;
    if (oscuro) {
        dl->AddRectFilled(z.bb.Min, z.bb.Max, z.encima ? rgb(0xffffff, 34) : color::BLANCO_7, 4.0f);
    } else {
        dl->AddRectFilled(z.bb.Min, z.bb.Max, z.encima ? color::FONDO_HOVER : color::BLANCO, 4.0f);
        dl->AddRect(ImVec2(z.bb.Min.x + 0.5f, z.bb.Min.y + 0.5f), ImVec2(z.bb.Max.x - 0.5f, z.bb.Max.y - 0.5f),
                    z.encima ? color::VERDE : color::BORDE, 4.0f, 0, 1.0f);
    }
    pintar_glifo(dl, z.bb.GetCenter(), glifo, 20.0f, color_icono);
    ayuda_al_pasar(ayuda);
    return z.pulsado;
}

bool boton_icono_chico(char32_t glifo, std::string_view ayuda) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    char clave[48];
    std::snprintf(clave, sizeof clave, "chico-%x", static_cast<unsigned>(glifo));
    ImGui::PushID(std::string(ayuda).c_str());
    ImGuiID id = w->GetID(clave);
    ImGui::PopID();
    Zona z = reclamar(id, ImVec2(30.0f, 30.0f));
    if (!z.visible) return false;
    ImDrawList* dl = w->DrawList;
    dl->AddRectFilled(z.bb.Min, z.bb.Max, z.encima ? color::FONDO_HOVER : color::BLANCO, 4.0f);
    dl->AddRect(ImVec2(z.bb.Min.x + 0.5f, z.bb.Min.y + 0.5f), ImVec2(z.bb.Max.x - 0.5f, z.bb.Max.y - 0.5f),
                z.encima ? color::VERDE : color::BORDE, 4.0f, 0, 1.0f);
    pintar_glifo(dl, z.bb.GetCenter(), glifo, 17.0f, color::TEXTO);
    ayuda_al_pasar(ayuda);
    return z.pulsado;
}

RespuestaCampo campo_texto(const char* id, std::string& texto_campo, std::string_view pista) {
    RespuestaCampo r;
    ImGui::PushID(id);
    ImGuiContext& g = *GImGui;
    ImGuiID iid = ImGui::GetID("##campo");
    const EstiloTexto e{18.0f, Familia::Proporcional};
    ImFont* f = fuente_de(e);
    const ImVec2 margen(14.0f, 10.0f);
    float ancho = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    float alto = e.tamano + margen.y * 2;
    ImRect bb(pos, ImVec2(pos.x + ancho, pos.y + alto));

    // Background and border by the state of the last frame.
    bool enfocado = g.ActiveId == iid;
    bool encima = g.HoveredIdPreviousFrame == iid;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(bb.Min, bb.Max, color::PANEL, 4.0f);
    ImU32 borde = enfocado ? color::TRAZO_SELECCION : (encima ? color::VERDE : color::BORDE);
    dl->AddRect(ImVec2(bb.Min.x + 0.5f, bb.Min.y + 0.5f), ImVec2(bb.Max.x - 0.5f, bb.Max.y - 0.5f), borde, 4.0f, 0,
                1.0f);

    ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_FrameBg, rgb(0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, rgb(0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, rgb(0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, rgb(0x9aa49e));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, margen);
    ImGui::SetNextItemWidth(ancho);
    std::string p(pista);
    r.cambiado = ImGui::InputTextWithHint("##campo", p.c_str(), &texto_campo);
    r.gano_foco = ImGui::IsItemActivated();
    r.perdio_foco = ImGui::IsItemDeactivated();
    r.activo = ImGui::IsItemActive();
    r.enter = r.perdio_foco && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));

    cursor_verde(iid, ImVec2(bb.Min.x + margen.x, bb.Min.y + margen.y));
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    ImGui::PopID();
    return r;
}

RespuestaCampo campo_entrada(const char* id, std::string& texto_campo, std::string_view pista,
                             const OpcionesEntrada& o) {
    RespuestaCampo r;
    ImGui::PushID(id);
    float ancho = o.ancho > 0 ? o.ancho : std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImRect bb(pos, ImVec2(pos.x + ancho, pos.y + o.alto));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(bb.Min, bb.Max, color::PANEL, 4.0f);

    ImGui::PushFont(fuente_de(EstiloTexto{o.tamano_texto, Familia::Proporcional}));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, rgb(0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, rgb(0, 0));
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, rgb(0, 0));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, color::GRIS);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // The toolkit makes the field one line plus twice the padding high.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        ImVec2(o.margen, std::max(0.0f, (o.alto - ImGui::GetFontSize()) * 0.5f)));
    ImGui::SetNextItemWidth(ancho);
    std::string p(pista);
    r.cambiado = ImGui::InputTextWithHint("##entrada", p.c_str(), &texto_campo,
                                          o.oculto ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None);
    r.gano_foco = ImGui::IsItemActivated();
    r.perdio_foco = ImGui::IsItemDeactivated();
    r.activo = ImGui::IsItemActive();
    r.enter = r.perdio_foco && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    if (r.activo)
        dl->AddRect(ImVec2(bb.Min.x + 0.75f, bb.Min.y + 0.75f), ImVec2(bb.Max.x - 0.75f, bb.Max.y - 0.75f),
                    color::VERDE, 4.0f, 0, 1.5f);
    ImGui::PopID();
    return r;
}

bool boton_enviar(std::string_view ayuda, bool habilitado) {
    constexpr float LADO = 38.0f;
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    if (!habilitado) ImGui::BeginDisabled();
    const bool pulsado = ImGui::InvisibleButton("##enviar", ImVec2(LADO, LADO));
    const bool encima = ImGui::IsItemHovered();
    if (!habilitado) ImGui::EndDisabled();
    ayuda_al_pasar(ayuda);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 relleno = !habilitado ? rgb(0x16a34a, 128) : (encima ? rgb(0x15803d) : color::VERDE);
    dl->AddRectFilled(pos, ImVec2(pos.x + LADO, pos.y + LADO), relleno, 4.0f);
    pintar_glifo(dl, ImVec2(pos.x + LADO * 0.5f, pos.y + LADO * 0.5f), icono::ENVIAR, 18.0f, color::BLANCO);
    return pulsado && habilitado;
}

void punto_estado(ImU32 c) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(ImVec2(10.0f, 10.0f));
    ImRect bb(pos, ImVec2(pos.x + 10.0f, pos.y + 10.0f));
    if (!ImGui::ItemAdd(bb, 0)) return;
    ImGui::GetWindowDrawList()->AddCircleFilled(bb.GetCenter(), 4.0f, c, 16);
}

void etiqueta_gris(std::string_view s, bool fondo_oscuro) {
    texto(s, EstiloTexto{13.0f, Familia::Proporcional}, fondo_oscuro ? color::BLANCO_60 : color::GRIS);
}

void etiqueta_enmarcada(const std::optional<std::string>& leyenda, bool propio, std::string_view s) {
    float ancho_bloque = ImGui::GetContentRegionAvail().x;
    float x0 = ImGui::GetCursorPosX();
    ImGui::BeginGroup();
    if (leyenda) {
        EstiloTexto e{11.5f, Familia::Proporcional};
        ImVec2 t = medir_texto(*leyenda, e);
        if (propio) ImGui::SetCursorPosX(x0 + std::max(0.0f, ancho_bloque - t.x));
        texto(*leyenda, e, color::GRIS);
    }
    const EstiloTexto e{13.5f, Familia::Proporcional};
    ImFont* f = fuente_de(e);
    float envoltura = ancho_bloque * 0.88f;
    std::string copia(s);
    ImVec2 t = f->CalcTextSizeA(e.tamano, FLT_MAX, envoltura, copia.c_str());
    const Margenes m{10.0f, 10.0f, 6.0f, 6.0f};
    float ancho_burbuja = t.x + m.izquierda + m.derecha;
    if (propio) ImGui::SetCursorPosX(x0 + std::max(0.0f, ancho_bloque - ancho_burbuja));
    {
        Marco::Opciones o;
        o.relleno = propio ? color::VERDE : color::PANEL;
        o.radio = 8.0f;
        o.margenes = m;
        Marco marco(o);
        ImGui::PushFont(f);
        ImGui::PushStyleColor(ImGuiCol_Text, propio ? color::BLANCO : color::TEXTO);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + envoltura);
        ImGui::TextUnformatted(copia.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        ImGui::PopFont();
        marco.terminar();
    }
    ImGui::EndGroup();
}

std::string duracion_hms(uint64_t segundos) {
    char s[48];
    std::snprintf(s, sizeof s, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(segundos / 3600),
                  static_cast<unsigned long long>((segundos / 60) % 60),
                  static_cast<unsigned long long>(segundos % 60));
    return s;
}

void boton_cerrar_panel(bool& abierto) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    ImGuiID id = w->GetID("cerrar-panel");
    Zona z = reclamar(id, ImVec2(20.0f, 20.0f));
    if (!z.visible) return;
    pintar_glifo(w->DrawList, z.bb.GetCenter(), icono::CERRAR, 16.0f, z.encima ? color::TEXTO : color::GRIS);
    if (z.pulsado) abierto = false;
}

void ruedita(ImU32 c, ContextoUi& ui, float lado) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(lado, lado));
    ImVec2 centro(pos.x + lado * 0.5f, pos.y + lado * 0.5f);
    float radio = lado * 0.5f - 2.0f;
    double t = ImGui::GetTime();
    float inicio = static_cast<float>(std::fmod(t * 2.0 * std::numbers::pi, 2.0 * std::numbers::pi));
    float largo = static_cast<float>(std::numbers::pi * (1.1 + 0.35 * std::sin(t * 1.7)));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PathArcTo(centro, radio, inicio, inicio + largo, 20);
    dl->PathStroke(c, 0, 2.5f);
    ui.pedir_repintado_tras(std::chrono::milliseconds(16));
}

}  // namespace brinvel
