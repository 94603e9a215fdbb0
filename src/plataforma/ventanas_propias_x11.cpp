#include "plataforma/ventanas_propias_x11.hpp"

#include "plataforma/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>
#include <vector>

namespace brinvel {

namespace {

// How deep below the root the program's window may sit (the window manager's frame).
constexpr int PROFUNDIDAD_VENTANA = 3;

// The top-level windows of this process (by _NET_WM_PID), looked for under the root.
void ventanas_propias(Display* d, Window w, Atom pid, int profundidad, std::vector<Window>& r) {
    Atom tipo = None;
    int formato = 0;
    unsigned long n = 0, resto = 0;
    unsigned char* datos = nullptr;
    if (XGetWindowProperty(d, w, pid, 0, 1, False, XA_CARDINAL, &tipo, &formato, &n, &resto, &datos) == Success &&
        datos && formato == 32 && n == 1 && *reinterpret_cast<const long*>(datos) == static_cast<long>(::getpid())) {
        r.push_back(w);
    }
    if (datos) XFree(datos);
    if (profundidad == 0) return;
    Window raiz = 0, padre = 0, *hijos = nullptr;
    unsigned int cuantos = 0;
    if (!XQueryTree(d, w, &raiz, &padre, &hijos, &cuantos)) return;
    for (unsigned int i = 0; i < cuantos; ++i) ventanas_propias(d, hijos[i], pid, profundidad - 1, r);
    if (hijos) XFree(hijos);
}

}  // namespace

void mostrar_ventanas_propias() {
    auto dr = conexion_x11();
    if (!dr) return;
    Display* d = *dr;
    TrampaErroresX11 trampa(d);
    const Window raiz = DefaultRootWindow(d);
    std::vector<Window> propias;
    ventanas_propias(d, raiz, XInternAtom(d, "_NET_WM_PID", False), PROFUNDIDAD_VENTANA, propias);
    const Atom activa = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    for (Window w : propias) {
        XMapRaised(d, w);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = activa;
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // asked for by the user, as a pager would
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, raiz, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }
    XSync(d, False);
    (void)trampa.revisar();
}

}  // namespace brinvel
