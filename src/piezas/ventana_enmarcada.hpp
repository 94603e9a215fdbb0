// The framed modal window that settings, help and history share: backdrop,
// white frame, the eyebrow line with its close button, a heading and a
// scrolling body, sized from the application window.
#pragma once

#include <imgui.h>

#include <functional>
#include <string_view>

namespace brinvel {

struct MedidasVentana {
    float ancho = 0;             // W: the body's width
    float alto_maximo = 0;       // H: the body's maximum height
    float alto_desplazable = 0;  // the scrolling area's maximum height
};

// W = min(Sw − 96, tope), H = Sh − 88, scrolling area max(H − 80, 120).
MedidasVentana medidas_ventana(ImVec2 area, float ancho_tope);

// The eyebrow text in green and, from the right edge, a frameless close
// icon; a click sets `cerrar`.
void fila_cerrar(std::string_view ceja, bool& cerrar);

// Body of a framed window; `contenido` is drawn in the scrolling area.
void cuerpo_ventana(const MedidasVentana& m, std::string_view ceja, std::string_view titulo, bool& cerrar,
                    const std::function<void()>& contenido);

// Shows the window `id` for this frame. True when it asks to close: its
// close button, a click on the backdrop, or Escape while it is the topmost
// modal.
bool ventana_enmarcada(const char* id, float ancho_tope, std::string_view ceja, std::string_view titulo,
                       const std::function<void(float ancho)>& contenido);

// Window caps of the three framed windows.
inline constexpr float ANCHO_AJUSTES = 440.0f;
inline constexpr float ANCHO_AYUDA = 500.0f;
inline constexpr float ANCHO_HISTORIAL = 560.0f;

}  // namespace brinvel
