// Title-bar buttons of the window under X11, through the Motif window-manager
// hints that most window managers honour.
#pragma once

struct GLFWwindow;

namespace brinvel {

void fijar_botones_x11(GLFWwindow* ventana, bool cerrar, bool minimizar, bool maximizar, bool redimensionable);

}  // namespace brinvel
