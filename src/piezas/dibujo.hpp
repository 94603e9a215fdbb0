// Drawing helpers over the toolkit: text in a style and colour (with letter
// spacing), frames with fill, border and margins drawn behind their content,
// and simple layout measures.
#pragma once

#include "piezas/tema.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <string_view>

namespace brinvel {

struct Margenes {
    float izquierda = 0, derecha = 0, arriba = 0, abajo = 0;
    static Margenes iguales(float m) { return {m, m, m, m}; }
    static Margenes simetricas(float h, float v) { return {h, h, v, v}; }
};

ImFont* fuente_de(EstiloTexto e);

// Size of a one-line text; `espaciado` is added between characters.
ImVec2 medir_texto(std::string_view s, EstiloTexto e, float espaciado = 0.0f);

// Draws text at a position without claiming layout space.
void pintar_texto(ImDrawList* dl, ImVec2 pos, std::string_view s, EstiloTexto e, ImU32 color, float espaciado = 0.0f);

// One-line label: claims its size at the cursor.
void texto(std::string_view s, EstiloTexto e, ImU32 color, float espaciado = 0.0f);

// `s` as it fits in `ancho`: whole, or cut at a character with "…" after it.
std::string cortar_a_ancho(const std::string& s, EstiloTexto e, float ancho);

// Label that wraps at `ancho` (points from the cursor).
void texto_envuelto(std::string_view s, EstiloTexto e, ImU32 color, float ancho);

// Leaves `alto` points of vertical space (without the item spacing after it).
void espacio_vertical(float alto);

// Sets the spacing between widgets while it lives; widgets drawn after it
// ends use the spacing from before.
struct EspaciadoTemporal {
    explicit EspaciadoTemporal(ImVec2 espaciado);
    ~EspaciadoTemporal();
    EspaciadoTemporal(const EspaciadoTemporal&) = delete;
    EspaciadoTemporal& operator=(const EspaciadoTemporal&) = delete;
};

// Limits the available width of the current window to `ancho` from the
// cursor, so widgets that span the available width span that, until the end
// of the scope.
class AnchoTemporal {
public:
    explicit AnchoTemporal(float ancho);
    ~AnchoTemporal();
    AnchoTemporal(const AnchoTemporal&) = delete;
    AnchoTemporal& operator=(const AnchoTemporal&) = delete;

private:
    float previo_;
};

struct Sombra {
    ImVec2 desplazamiento{0, 0};
    float difuminado = 0;
    ImU32 color = 0;
};

// A frame: fill, optional 1-point border, corner radius and inner margins
// around its content, painted behind it once the content's size is known.
// A middle layer (the "slot") lies above the fill and below the content.
class Marco {
public:
    struct Opciones {
        ImU32 relleno = 0;
        ImU32 borde = 0;
        float grosor_borde = 0;
        float radio = 0;
        Margenes margenes;
        Sombra sombra;
        float ancho_contenido = 0;  // 0: by content
        float alto_minimo_contenido = 0;
    };

    explicit Marco(const Opciones& o);
    ~Marco();
    Marco(const Marco&) = delete;
    Marco& operator=(const Marco&) = delete;

    // Ends the content; `ranura` paints into the middle layer with the
    // frame's outer rectangle. Returns the outer rectangle. Idempotent.
    ImRect terminar(const std::function<void(ImDrawList*, const ImRect&)>& ranura = {});

    // Rectangle of the content area as drawn (after terminar).
    const ImRect& contenido() const { return contenido_; }
    // Height of the content itself, before the minimum height (after terminar).
    float alto_natural() const { return alto_natural_; }

private:
    Opciones o_;
    ImDrawListSplitter divisor_;
    ImDrawList* dl_ = nullptr;
    ImVec2 inicio_;
    ImRect contenido_;
    ImRect exterior_;
    float alto_natural_ = 0;
    bool terminado_ = false;
};

// A soft shadow under a rounded rectangle `r` (corners of `radio`), as
// layered translucent rectangles. When the rectangle, drawn over it, is
// `opaco`, the shadow is painted only where the rectangle does not cover it.
void pintar_sombra(ImDrawList* dl, const ImRect& r, float radio, const Sombra& s, bool opaco);

// Vertical offset that centres an item of height `alto` on a row of height `fila`.
inline float centrar(float fila, float alto) { return (fila - alto) * 0.5f; }

}  // namespace brinvel
