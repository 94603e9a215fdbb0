#include "plataforma/botones_x11.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace brinvel {

namespace {
// Motif hint layout and bits (from the Motif window-manager protocol).
struct HintsMotif {
    unsigned long flags, funciones, decoraciones;
    long modo_entrada;
    unsigned long estado;
};
constexpr unsigned long MWM_HINTS_FUNCTIONS = 1UL << 0;
constexpr unsigned long MWM_HINTS_DECORATIONS = 1UL << 1;
constexpr unsigned long MWM_FUNC_RESIZE = 1UL << 1;
constexpr unsigned long MWM_FUNC_MOVE = 1UL << 2;
constexpr unsigned long MWM_FUNC_MINIMIZE = 1UL << 3;
constexpr unsigned long MWM_FUNC_MAXIMIZE = 1UL << 4;
constexpr unsigned long MWM_FUNC_CLOSE = 1UL << 5;
constexpr unsigned long MWM_DECOR_ALL = 1UL << 0;
}  // namespace

void fijar_botones_x11(GLFWwindow* ventana, bool cerrar, bool minimizar, bool maximizar, bool redimensionable) {
    Display* pantalla = glfwGetX11Display();
    Window x = glfwGetX11Window(ventana);
    if (!pantalla || !x) return;
    HintsMotif h{};
    h.flags = MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS;
    h.funciones = MWM_FUNC_MOVE;
    if (redimensionable) h.funciones |= MWM_FUNC_RESIZE;
    if (minimizar) h.funciones |= MWM_FUNC_MINIMIZE;
    if (maximizar) h.funciones |= MWM_FUNC_MAXIMIZE;
    if (cerrar) h.funciones |= MWM_FUNC_CLOSE;
    h.decoraciones = glfwGetWindowAttrib(ventana, GLFW_DECORATED) ? MWM_DECOR_ALL : 0;
    Atom atomo = XInternAtom(pantalla, "_MOTIF_WM_HINTS", False);
    XChangeProperty(pantalla, x, atomo, atomo, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&h),
                    sizeof(h) / sizeof(long));
    XFlush(pantalla);
}

MarcoVentana marco_x11(GLFWwindow* ventana) {
    MarcoVentana m;
    Display* pantalla = glfwGetX11Display();
    Window x = glfwGetX11Window(ventana);
    if (!pantalla || !x) return m;
    Atom atomo = XInternAtom(pantalla, "_NET_FRAME_EXTENTS", True);
    if (atomo == None) return m;
    Atom tipo = None;
    int formato = 0;
    unsigned long n = 0, quedan = 0;
    unsigned char* datos = nullptr;
    if (XGetWindowProperty(pantalla, x, atomo, 0, 4, False, XA_CARDINAL, &tipo, &formato, &n, &quedan, &datos) ==
            Success &&
        datos && formato == 32 && n == 4) {
        const auto* v = reinterpret_cast<const long*>(datos);
        m = {static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3])};
    }
    if (datos) XFree(datos);
    return m;
}

}  // namespace brinvel
