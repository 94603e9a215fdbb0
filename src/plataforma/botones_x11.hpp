// Title-bar buttons of the window under X11, through the Motif window-manager
// hints that most window managers honour.
#pragma once

struct GLFWwindow;

namespace brinvel {

void fijar_botones_x11(GLFWwindow* ventana, bool cerrar, bool minimizar, bool maximizar, bool redimensionable);

// The frame the window manager puts around the window (left, top, right,
// bottom), as it last published it in _NET_FRAME_EXTENTS; zeros when it has
// not. Never waits: asking the window manager while the window is iconified
// (what glfwGetWindowFrameSize does) blocks until it answers, which it may not.
struct MarcoVentana {
    int izquierda = 0, arriba = 0, derecha = 0, abajo = 0;
};
MarcoVentana marco_x11(GLFWwindow* ventana);

}  // namespace brinvel
