#include "piezas/ventana_enmarcada.hpp"

#include "piezas/dibujo.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/paneles.hpp"
#include "piezas/tema.hpp"
#include "piezas/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace brinvel {

namespace {

constexpr float MARGEN_ANCHO = 96.0f;
constexpr float MARGEN_ALTO = 88.0f;
constexpr float RESERVA_ENCABEZADO = 80.0f;
constexpr float ALTO_DESPLAZABLE_MINIMO = 120.0f;
constexpr EstiloTexto ESTILO_CEJA{14.0f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_CERRAR{18.0f, Familia::Iconos};
constexpr EstiloTexto ESTILO_TITULO{24.0f, Familia::Negrita};
constexpr float ESPACIADO_TITULO = -0.6f;

}  // namespace

MedidasVentana medidas_ventana(ImVec2 area, float ancho_tope) {
    MedidasVentana m;
    m.ancho = std::min(area.x - MARGEN_ANCHO, ancho_tope);
    m.alto_maximo = area.y - MARGEN_ALTO;
    m.alto_desplazable = std::max(m.alto_maximo - RESERVA_ENCABEZADO, ALTO_DESPLAZABLE_MINIMO);
    return m;
}

void fila_cerrar(std::string_view ceja, bool& cerrar) {
    ImVec2 inicio = ImGui::GetCursorScreenPos();
    float ancho = ImGui::GetContentRegionAvail().x;
    std::string glifo = utf8(icono::CERRAR);
    ImVec2 tam_glifo = medir_texto(glifo, ESTILO_CERRAR);
    ImVec2 tam_ceja = medir_texto(ceja, ESTILO_CEJA);
    float alto = std::max(tam_glifo.y, tam_ceja.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    pintar_texto(dl, ImVec2(inicio.x, inicio.y + centrar(alto, tam_ceja.y)), ceja, ESTILO_CEJA, color::VERDE);
    ImGui::SetCursorScreenPos(ImVec2(inicio.x + ancho - tam_glifo.x, inicio.y + centrar(alto, tam_glifo.y)));
    if (ImGui::InvisibleButton("##cerrar", tam_glifo)) cerrar = true;
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ayuda_al_pasar("Cerrar");
    pintar_texto(dl, ImGui::GetItemRectMin(), glifo, ESTILO_CERRAR, color::GRIS);
    ImGui::SetCursorScreenPos(inicio);
    ImGui::Dummy(ImVec2(ancho, alto));
}

void cuerpo_ventana(const MedidasVentana& m, std::string_view ceja, std::string_view titulo, bool& cerrar,
                    const std::function<void()>& contenido) {
    EspaciadoTemporal espaciado(ImVec2(ImGui::GetStyle().ItemSpacing.x, 8.0f));
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(m.ancho, 0.0f));  // fixes the body's width
    fila_cerrar(ceja, cerrar);
    texto(titulo, ESTILO_TITULO, color::TEXTO, ESPACIADO_TITULO);
    espacio_vertical(4.0f);
    // The toolkit cannot size a child to its content: it takes last frame's
    // content height, capped by the area's maximum.
    ImGuiID id = ImGui::GetID("##desplazable");
    ImGuiStorage* guardado = ImGui::GetStateStorage();
    float previo = guardado->GetFloat(id, m.alto_desplazable);
    float alto = std::clamp(previo, 1.0f, m.alto_desplazable);
    ImGui::BeginChild(id, ImVec2(m.ancho, alto), false, ImGuiWindowFlags_NoBackground);
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    contenido();
    float natural = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y;
    ImGui::EndChild();
    if (natural != previo) guardado->SetFloat(id, natural);
    ImGui::EndGroup();
}

bool ventana_enmarcada(const char* id, float ancho_tope, std::string_view ceja, std::string_view titulo,
                       const std::function<void(float ancho)>& contenido) {
    MedidasVentana m = medidas_ventana(ImGui::GetMainViewport()->Size, ancho_tope);
    OpcionesDialogo o;
    o.id = id;
    o.margenes = Margenes{24.0f, 24.0f, 20.0f, 20.0f};
    o.alfa_fondo = 120;
    o.borde = false;
    bool cerrar = false;
    CierreDialogo cierre =
        dialogo_modal(o, [&] { cuerpo_ventana(m, ceja, titulo, cerrar, [&] { contenido(m.ancho); }); });
    return cerrar || cierre != CierreDialogo::Ninguno;
}

}  // namespace brinvel
