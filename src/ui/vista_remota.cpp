#include "ui/vista_remota.hpp"

#include "piezas/dibujo.hpp"
#include "piezas/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace brinvel {

namespace {

// The veil over the picture while files are dragged over the window.
constexpr int ALFA_SOLTAR = 160;

}  // namespace

Colocacion colocar_imagen(ModoZoom modo, std::optional<float> factor, ImVec2 area, ImVec2 imagen) {
    Colocacion c;
    float w = std::max(imagen.x, 1.0f), h = std::max(imagen.y, 1.0f);
    switch (modo) {
        case ModoZoom::AjustarVentana: {
            float sx = area.x / w, sy = area.y / h;
            c.s = std::isnan(sy) ? sx : std::min(sx, sy);
            break;
        }
        case ModoZoom::AjustarAncho:
            c.s = (area.x - 14.0f) / w;
            break;
        case ModoZoom::Fijo:
            c.s = factor.value_or(1.0f);
            break;
    }
    c.s = std::max(c.s, 0.0f);
    c.tamano = ImVec2(w * c.s, h * c.s);
    return c;
}

namespace {

struct CopiaVista {
    std::shared_ptr<TexturaUi> textura;
    uint32_t ancho = 0, alto = 0;
    std::optional<std::pair<float, float>> puntero;
};

// No text field holds the keyboard, and the window has it. A field that held
// it when this frame began counts too: the Enter that sends a field's text
// lets go of the field within the frame that carries the key.
bool teclado_libre(const EntornoUi& entorno) {
    ImGuiContext& g = *GImGui;
    const ImGuiID campo = g.InputTextState.ID;
    bool campo_activo = campo != 0 && (g.ActiveId == campo || g.ActiveIdPreviousFrame == campo);
    bool enfocada = entorno.comandos ? entorno.comandos->estado().enfocada : true;
    if (entorno.comandos) {
        for (const EventoEntrada& e : entorno.comandos->eventos()) {
            if (e.tipo == EventoEntrada::Tipo::Foco) enfocada = e.enfocada;
        }
    }
    return enfocada && !campo_activo;
}

}  // namespace

void vista_remota(const EntornoUi& entorno, MemoriaVista& vista, const ServiciosTecnico& servicios,
                  const Permisos& permisos, const std::shared_ptr<nodo::Conexion>& conexion) {
    CopiaVista c = con_estado(entorno.compartido, [](Estado& e) {
        return CopiaVista{e.vista.textura_remota, e.vista.ancho_remoto, e.vista.alto_remoto, e.vista.puntero_remoto};
    });
    ImVec2 origen = ImGui::GetCursorScreenPos();
    ImVec2 area = ImGui::GetContentRegionAvail();
    // A texture still waiting for the window thread to make it shows as absent.
    if (!c.textura || c.textura->id() == 0) {
        ImGui::SetCursorScreenPos(ImVec2(origen.x + centrar(area.x, 36.0f), origen.y + centrar(area.y, 36.0f)));
        ruedita(color::VERDE, *entorno.compartido.contexto, 36.0f);
        entorno.compartido.pedir_repintado();
        return;
    }
    ImVec2 px(static_cast<float>(c.ancho ? c.ancho : c.textura->ancho()),
              static_cast<float>(c.alto ? c.alto : c.textura->alto()));
    Colocacion col = colocar_imagen(vista.zoom.modo, vista.zoom.factor, area, px);
    vista.zoom.escala_en_uso = col.s;
    bool libre = teclado_libre(entorno);

    ImRect imagen, visible;
    bool encima = false;
    ImDrawList* dl = nullptr;
    bool hijo = vista.zoom.modo != ModoZoom::AjustarVentana;
    if (!hijo) {
        ImVec2 a(std::floor(origen.x + centrar(area.x, col.tamano.x)),
                 std::floor(origen.y + centrar(area.y, col.tamano.y)));
        imagen = ImRect(a, ImVec2(a.x + col.tamano.x, a.y + col.tamano.y));
        visible = imagen;
        ImGui::SetCursorScreenPos(a);
        ImGui::InvisibleButton("##pantalla-remota", ImVec2(std::max(col.tamano.x, 1.0f), std::max(col.tamano.y, 1.0f)));
        encima = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        dl = ImGui::GetWindowDrawList();
    } else {
        ImGui::BeginChild(
            "##desplazable", area, false,
            ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
        ImVec2 disp = ImGui::GetContentRegionAvail();
        ImVec2 region(std::max(col.tamano.x, disp.x), std::max(col.tamano.y, disp.y));
        ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::InvisibleButton("##pantalla-remota", ImVec2(std::max(region.x, 1.0f), std::max(region.y, 1.0f)));
        encima = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
        ImVec2 a(std::floor(p.x + centrar(region.x, col.tamano.x)), std::floor(p.y + centrar(region.y, col.tamano.y)));
        imagen = ImRect(a, ImVec2(a.x + col.tamano.x, a.y + col.tamano.y));
        visible = imagen;
        visible.ClipWith(ImGui::GetCurrentWindow()->ClipRect);
        dl = ImGui::GetWindowDrawList();
    }
    dl->AddImage(reinterpret_cast<ImTextureID>(c.textura->id()), imagen.Min, imagen.Max, ImVec2(0, 0), ImVec2(1, 1));
    if (c.puntero) {
        ImVec2 p(imagen.Min.x + imagen.GetWidth() * c.puntero->first,
                 imagen.Min.y + imagen.GetHeight() * c.puntero->second);
        dl->AddCircle(p, 5.0f, color::VERDE, 16, 2.0f);
    }
    if (hijo) ImGui::EndChild();
    if (permisos.archivos && entorno.comandos && entorno.comandos->arrastrando_archivos()) {
        ImDrawList* capa = ImGui::GetWindowDrawList();
        capa->AddRectFilled(visible.Min, visible.Max, rgb(0x000000, ALFA_SOLTAR));
        const EstiloTexto e{20.0f, Familia::Negrita};
        const char* aviso = "Suelte para enviar al equipo";
        ImVec2 t = medir_texto(aviso, e);
        pintar_texto(
            capa,
            ImVec2(std::floor(visible.GetCenter().x - t.x * 0.5f), std::floor(visible.GetCenter().y - t.y * 0.5f)),
            aviso, e, color::BLANCO);
    }

    ImVec2 raton = ImGui::GetIO().MousePos;
    if (permisos.control && entorno.comandos && visible.Contains(raton)) entorno.comandos->cursor_cruz();
    if (!entorno.comandos) return;

    EntradaVista en;
    en.eventos = &entorno.comandos->eventos();
    en.imagen = imagen;
    en.visible = visible;
    en.permisos = permisos;
    en.teclado_libre = libre;
    en.vista_encima = encima;
    en.leer_portapapeles = servicios.leer_portapapeles;
    SalidaVista s = traducir_entrada(en, vista.teclado_remoto, vista.ultimo_puntero, vista.resto_rueda);
    for (Mensaje& m : s.mensajes) enviar_evento(entorno.compartido, std::move(m));
    for (const std::string& r : s.rutas) iniciar_envio_archivo(servicios, conexion, r);
}

}  // namespace brinvel
