#include "ui/inicio.hpp"

#include "piezas/fuentes.hpp"
#include "piezas/widgets.hpp"
#include "plataforma/procesos.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace brinvel {

EstadoRedVisible estado_red_visible(bool hay_nodo, uint8_t en_linea) {
    if (!hay_nodo || en_linea == 2) return {"Preparando…", color::AMBAR};
    if (en_linea == 1) return {"En línea", color::VERDE};
    return {"Sólo red local", color::AMBAR};
}

std::string_view direccion_web() { return BRINVEL_WEB_URL; }

std::string_view texto_direccion_web() {
    std::string_view u = direccion_web();
    if (auto p = u.find("://"); p != std::string_view::npos) u.remove_prefix(p + 3);
    if (auto p = u.find('/'); p != std::string_view::npos) u = u.substr(0, p);
    return u;
}

namespace {

// Places the cursor so that an item of height `alto` is centred on a row
// that starts at `y0` and is `fila` high.
void en_fila(float x, float y0, float fila, float alto) {
    ImGui::SetCursorScreenPos(ImVec2(x, std::floor(y0 + centrar(fila, alto))));
}

}  // namespace

void encabezado(const Textura* logo, bool& ajustes_abierto, bool& ayuda_abierta, bool hay_nodo, uint8_t en_linea) {
    ImVec2 o = ImGui::GetCursorScreenPos();
    ImVec2 area = ImGui::GetContentRegionAvail();
    const float fila = area.y;
    const float espacio = ImGui::GetStyle().ItemSpacing.x;

    float x = o.x;
    en_fila(x, o.y, fila, 30.0f);
    if (logo) {
        ImGui::Image(logo->id(), ImVec2(30.0f, 30.0f));
    } else {
        ImGui::Dummy(ImVec2(30.0f, 30.0f));
    }
    x += 30.0f + espacio + 2.0f;
    const EstiloTexto nombre{19.0f, Familia::Negrita};
    ImVec2 tn = medir_texto("Brinvel", nombre, -0.6f);
    en_fila(x, o.y, fila, tn.y);
    texto("Brinvel", nombre, color::TEXTO, -0.6f);

    // From the right edge, 10 points apart.
    float derecha = o.x + area.x;
    derecha -= 38.0f;
    en_fila(derecha, o.y, fila, 38.0f);
    if (boton_icono(icono::AJUSTES, color::TEXTO, "Ajustes", false)) ajustes_abierto = !ajustes_abierto;
    derecha -= 10.0f + 38.0f;
    en_fila(derecha, o.y, fila, 38.0f);
    if (boton_icono(icono::AYUDA, color::TEXTO, "Ayuda", false)) ayuda_abierta = !ayuda_abierta;
    derecha -= 10.0f + 6.0f;

    // The network pill.
    EstadoRedVisible red = estado_red_visible(hay_nodo, en_linea);
    const EstiloTexto et{14.0f, Familia::Proporcional};
    ImVec2 tt = medir_texto(red.texto, et);
    const Margenes m{14.0f, 14.0f, 7.0f, 7.0f};
    float interior_alto = std::max(10.0f, tt.y);
    ImVec2 pildora(m.izquierda + 10.0f + 10.0f + tt.x + m.derecha, m.arriba + interior_alto + m.abajo);
    derecha -= 10.0f + pildora.x;
    ImRect r(ImVec2(derecha, std::floor(o.y + centrar(fila, pildora.y))), ImVec2(0, 0));
    r.Max = ImVec2(r.Min.x + pildora.x, r.Min.y + pildora.y);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect(ImVec2(r.Min.x + 0.5f, r.Min.y + 0.5f), ImVec2(r.Max.x - 0.5f, r.Max.y - 0.5f), color::TEXTO,
                pildora.y * 0.5f, 0, 1.0f);
    float cy = r.Min.y + m.arriba + interior_alto * 0.5f;
    dl->AddCircleFilled(ImVec2(r.Min.x + m.izquierda + 5.0f, cy), 4.0f, red.color, 16);
    pintar_texto(dl, ImVec2(r.Min.x + m.izquierda + 10.0f + 10.0f, std::floor(cy - tt.y * 0.5f)), red.texto, et,
                 color::TEXTO);
}

void pie(std::string_view texto_red) {
    ImVec2 o = ImGui::GetCursorScreenPos();
    ImVec2 area = ImGui::GetContentRegionAvail();
    const EstiloTexto e = estilo::PEQUENO;
    ImVec2 t = medir_texto(texto_red, e);
    en_fila(o.x, o.y, area.y, t.y);
    texto(texto_red, e, color::GRIS);

    std::string web(texto_direccion_web());
    ImVec2 tw = medir_texto(web, e);
    en_fila(o.x + area.x - tw.x, o.y, area.y, tw.y);
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("web", tw);
    bool encima = ImGui::IsItemHovered();
    pintar_texto(ImGui::GetWindowDrawList(), p, web, e, color::TRAZO_SELECCION);
    if (encima) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y + tw.y), ImVec2(p.x + tw.x, p.y + tw.y),
                                            color::TRAZO_SELECCION, 1.0f);
    }
    if (ImGui::IsItemClicked()) {
        // The home screen has no place for this failure: one line on standard error.
        if (auto r = abrir_con_sistema(std::string(direccion_web())); !r)
            std::fprintf(stderr, "%s\n", r.error().mostrar().c_str());
    }
}

void encabezado_tarjeta(const DescriptorTarjeta& d) {
    texto(d.ceja, EstiloTexto{13.0f, Familia::Proporcional}, d.oscura ? color::VERDE_CLARO : color::VERDE);
    texto(d.titulo, EstiloTexto{22.0f, Familia::Negrita}, d.oscura ? color::BLANCO : color::TEXTO, -0.5f);
    espacio_vertical(8.0f);
}

namespace {

const ImGuiID ALTO_CAJAS = ImHashStr("alto-cajas");
const ImGuiID ALTO_CAJAS_NUEVO = ImHashStr("alto-cajas-nuevo");

// Draws one card in its frame; returns the natural height of its content.
float marco_tarjeta(const DescriptorTarjeta& d, float ancho, const ContenidoTarjeta& contenido, ContextoUi& ui) {
    Marco::Opciones o;
    o.relleno = d.oscura ? color::FONDO_REMOTO : color::BLANCO;
    o.radio = 12.0f;
    o.margenes = Margenes{26.0f, 26.0f, 22.0f, 22.0f};
    o.ancho_contenido = std::max(ancho - 52.0f, 1.0f);
    o.alto_minimo_contenido = alto_cajas();
    Marco marco(o);
    {
        EspaciadoTemporal espaciado(ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + o.ancho_contenido);
        contenido(d);
        ImGui::PopTextWrapPos();
    }
    double t = ImGui::GetTime();
    marco.terminar([&](ImDrawList* dl, const ImRect& r) {
        if (d.oscura) dibujar_cuadricula(dl, r, t, ui);
    });
    return marco.alto_natural();
}

}  // namespace

float alto_cajas() { return ImGui::GetStateStorage()->GetFloat(ALTO_CAJAS, 0.0f); }

void pantalla_inicio(const ContenidoTarjeta& izquierda, const ContenidoTarjeta& derecha, ContextoUi& ui) {
    ImGuiStorage* memoria = ImGui::GetStateStorage();
    EspaciadoTemporal espaciado(ImVec2(16.0f, ImGui::GetStyle().ItemSpacing.y));
    float disponible = ImGui::GetContentRegionAvail().x;
    float columna = std::max((disponible - 16.0f) / 2.0f, 1.0f);
    ImVec2 inicio = ImGui::GetCursorScreenPos();

    auto anotar = [&](float natural) {
        if (std::isnan(natural)) return;
        float actual = memoria->GetFloat(ALTO_CAJAS_NUEVO, 0.0f);
        memoria->SetFloat(ALTO_CAJAS_NUEVO, std::max(actual, natural));
    };
    anotar(marco_tarjeta(TARJETA_ESTE_EQUIPO, columna, izquierda, ui));
    float fin_izquierda = ImGui::GetItemRectMax().y;
    ImGui::SetCursorScreenPos(ImVec2(inicio.x + columna + 16.0f, inicio.y));
    anotar(marco_tarjeta(TARJETA_CONECTAR, columna, derecha, ui));
    float fin_derecha = ImGui::GetItemRectMax().y;

    // The page is as tall as the taller column.
    ImGui::SetCursorScreenPos(inicio);
    ImGui::Dummy(ImVec2(disponible, std::max(fin_izquierda, fin_derecha) - inicio.y));

    float nuevo = memoria->GetFloat(ALTO_CAJAS_NUEVO, 0.0f);
    if (nuevo != memoria->GetFloat(ALTO_CAJAS, 0.0f)) ui.pedir_repintado();
    memoria->SetFloat(ALTO_CAJAS, nuevo);
    memoria->SetFloat(ALTO_CAJAS_NUEVO, 0.0f);
}

namespace {

uint32_t sujetar(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(v);
}

// The squares' colours change every 0.9 s.
uint32_t paso_cuadricula(double t) { return sujetar(std::floor(t / 0.9)); }

}  // namespace

std::vector<Cuadrito> cuadricula(const ImRect& r, double t) {
    std::vector<Cuadrito> salida;
    const double f = r.Max.x - 10.0, g = r.Max.y - 10.0;
    const double cx = (r.Min.x + r.Max.x) / 2.0;
    const double arriba0 = r.Min.y + 0.42 * (r.Max.y - r.Min.y);
    const uint32_t cols = sujetar(std::floor((f - cx + 4.0) / 11.0));
    const uint32_t filas = sujetar(std::floor((g - arriba0 + 4.0) / 11.0));
    if (cols != 0 && filas != 0) {
        const double W = 11.0 * cols - 4.0, H = 11.0 * filas - 4.0;
        const double izq = f - W, arr = g - H;
        const uint32_t paso = paso_cuadricula(t);
        for (uint32_t j = 0; j < filas; ++j) {
            for (uint32_t k = 0; k < cols; ++k) {
                double x = izq + 11.0 * k, y = arr + 11.0 * j;
                double b = std::clamp(1.0 - std::sqrt(std::pow((f - x) / W, 2) + std::pow((g - y) / H, 2)), 0.0, 1.0);
                if (b < 0.05) continue;
                uint32_t n = ((k * 19349663u) ^ (j * 73856093u)) * 2654435761u;
                bool verde = (n >> 8) % 100 < static_cast<uint32_t>(std::floor(34.0 * b * b)) && (n + paso) % 9 != 0;
                ImU32 c;
                if (verde) {
                    double v = 0.65 * b + 0.35;
                    c = rgb(0x16a34a, static_cast<uint8_t>(std::lround(v * 255.0)));
                } else {
                    c = rgb(0xffffff, static_cast<uint8_t>(std::floor(14.0 * b + 5.0)));
                }
                salida.push_back({ImVec2(static_cast<float>(x), static_cast<float>(y)),
                                  ImVec2(static_cast<float>(x + 7.0), static_cast<float>(y + 7.0)), c, true});
            }
        }
    }
    if (sujetar(std::floor(1.6 * t)) % 2 == 0) {
        salida.push_back({ImVec2(static_cast<float>(f - 44.0), static_cast<float>(g - 55.0)),
                          ImVec2(static_cast<float>(f - 37.0), static_cast<float>(g - 48.0)), color::VERDE_CLARO,
                          false});
    }
    return salida;
}

namespace {

// The filled squares as the draw list made them, indices counted from their
// first vertex. They change only with the rectangle and the 0.9 s step, so
// the frames of the blinking outline copy them instead of building some
// hundreds of rounded squares again. The list's own settings that shape the
// vertices are part of the key.
struct CuadrosHechos {
    ImRect r;
    uint32_t paso = 0;
    ImVec2 uv_blanco;
    float franja = 0, tolerancia = 0, error_circulo = 0;
    ImDrawListFlags banderas = 0;
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    bool listos = false;

    bool sirven(const ImDrawList* dl, const ImRect& rr, uint32_t p) const {
        return listos && r.Min.x == rr.Min.x && r.Min.y == rr.Min.y && r.Max.x == rr.Max.x && r.Max.y == rr.Max.y &&
               paso == p && uv_blanco.x == dl->_Data->TexUvWhitePixel.x &&
               uv_blanco.y == dl->_Data->TexUvWhitePixel.y && franja == dl->_FringeScale &&
               tolerancia == dl->_Data->CurveTessellationTol && error_circulo == dl->_Data->CircleSegmentMaxError &&
               banderas == dl->Flags;
    }
};

// Index values are 16 bits: a copy this large could not be placed in one piece.
constexpr size_t MAXIMO_VERTICES_COPIA = 1u << 15;

void pintar_cuadros(ImDrawList* dl, const ImRect& r, uint32_t paso, const std::vector<Cuadrito>& cuadros) {
    static CuadrosHechos hechos;
    if (hechos.sirven(dl, r, paso)) {
        const int nv = static_cast<int>(hechos.vertices.size()), ni = static_cast<int>(hechos.indices.size());
        dl->PrimReserve(ni, nv);
        const auto base = static_cast<ImDrawIdx>(dl->_VtxCurrentIdx);
        std::copy(hechos.vertices.begin(), hechos.vertices.end(), dl->_VtxWritePtr);
        for (int i = 0; i < ni; ++i) dl->_IdxWritePtr[i] = static_cast<ImDrawIdx>(base + hechos.indices[i]);
        dl->_VtxWritePtr += nv;
        dl->_IdxWritePtr += ni;
        dl->_VtxCurrentIdx += static_cast<unsigned>(nv);
        return;
    }
    const int v0 = dl->VtxBuffer.Size, i0 = dl->IdxBuffer.Size;
    const unsigned base0 = dl->_VtxCurrentIdx, desplazamiento0 = dl->_CmdHeader.VtxOffset;
    for (const Cuadrito& c : cuadros)
        if (c.relleno) dl->AddRectFilled(c.min, c.max, c.color, 1.0f);
    hechos.listos = false;
    // Kept only when the squares went into one stretch of the list.
    const auto hechos_vertices = static_cast<size_t>(dl->VtxBuffer.Size - v0);
    if (dl->_CmdHeader.VtxOffset != desplazamiento0 || hechos_vertices > MAXIMO_VERTICES_COPIA) return;
    hechos.vertices.assign(dl->VtxBuffer.Data + v0, dl->VtxBuffer.Data + dl->VtxBuffer.Size);
    hechos.indices.resize(static_cast<size_t>(dl->IdxBuffer.Size - i0));
    for (size_t i = 0; i < hechos.indices.size(); ++i)
        hechos.indices[i] = static_cast<ImDrawIdx>(dl->IdxBuffer.Data[i0 + static_cast<int>(i)] - base0);
    hechos.r = r;
    hechos.paso = paso;
    hechos.uv_blanco = dl->_Data->TexUvWhitePixel;
    hechos.franja = dl->_FringeScale;
    hechos.tolerancia = dl->_Data->CurveTessellationTol;
    hechos.error_circulo = dl->_Data->CircleSegmentMaxError;
    hechos.banderas = dl->Flags;
    hechos.listos = true;
}

}  // namespace

void dibujar_cuadricula(ImDrawList* dl, const ImRect& r, double t, ContextoUi& ui) {
    const std::vector<Cuadrito> cuadros = cuadricula(r, t);
    pintar_cuadros(dl, r, paso_cuadricula(t), cuadros);
    for (const Cuadrito& c : cuadros) {
        // 1-point border drawn inside the square.
        if (!c.relleno)
            dl->AddRect(ImVec2(c.min.x + 0.5f, c.min.y + 0.5f), ImVec2(c.max.x - 0.5f, c.max.y - 0.5f), c.color, 1.0f,
                        0, 1.0f);
    }
    // Wake only when the picture changes: the squares step every 0.9 s, the
    // outlined one blinks every 1/1.6 s.
    auto hasta_el_paso = [t](double periodo) { return (std::floor(t / periodo) + 1.0) * periodo - t; };
    const double espera = std::min(hasta_el_paso(0.9), hasta_el_paso(1.0 / 1.6));
    ui.pedir_repintado_tras(std::chrono::milliseconds(static_cast<int64_t>(std::ceil(espera * 1000.0)) + 1));
}

}  // namespace brinvel
