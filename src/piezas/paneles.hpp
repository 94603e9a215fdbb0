// The window's layout in panels (top, bottom, right side, centre), each a
// fixed toolkit window that takes its share of what is left, and modal
// dialogs over a darkened backdrop.
#pragma once

#include "piezas/dibujo.hpp"

#include <imgui.h>

#include <functional>

namespace brinvel {

struct OpcionesPanel {
    ImU32 relleno = color::PANEL;
    Margenes margenes;
};

// The rectangle still free in this frame, starting with the whole window.
class Paneles {
public:
    Paneles();

    void superior(const char* id, float alto, const OpcionesPanel& o, const std::function<void()>& contenido);
    void inferior(const char* id, float alto, const OpcionesPanel& o, const std::function<void()>& contenido);
    void lateral_derecho(const char* id, float ancho, const OpcionesPanel& o, const std::function<void()>& contenido);
    void central(const OpcionesPanel& o, const std::function<void()>& contenido);

    const ImRect& libre() const { return libre_; }

private:
    void panel(const char* id, const ImRect& r, const OpcionesPanel& o, const std::function<void()>& contenido,
               ImGuiWindowFlags extra = 0);
    ImRect libre_;
};

struct OpcionesDialogo {
    const char* id = "";
    Margenes margenes;
    float ancho = 0;        // 0: by content
    float alto_maximo = 0;  // 0: no limit
    uint8_t alfa_fondo = 120;
    bool borde = true;  // the 1-point outline of the frame
};

enum class CierreDialogo { Ninguno, Fondo, Escape };

// A modal dialog centred on the window, over a backdrop that covers the
// window and takes every click outside the dialog. Drawn in the order of the
// calls: the last one is on top and alone reports Escape.
CierreDialogo dialogo_modal(const OpcionesDialogo& o, const std::function<void()>& contenido);

}  // namespace brinvel
