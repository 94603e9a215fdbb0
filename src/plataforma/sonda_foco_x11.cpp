#include "plataforma/sonda_foco_x11.hpp"

#include "plataforma/x11.hpp"

#include <poll.h>

#include <algorithm>

namespace brinvel {

namespace {

// The wait for an answer looks at the stop this often.
constexpr std::chrono::milliseconds PASO_ESPERA{20};
// Windows between the focus and the root, at most (a guard against a loop).
constexpr int MAX_ANCESTROS = 64;

}  // namespace

std::unique_ptr<SondaFoco> SondaFoco::abrir(const char* pantalla) {
    instalar_manejadores_x11();
    Display* d = XOpenDisplay(pantalla);
    if (!d) return nullptr;
    std::unique_ptr<SondaFoco> s(new SondaFoco(d));
    // Xlib's default ends the process when the server goes away.
    XSetIOErrorExitHandler(
        d, [](Display*, void* perdida) { static_cast<std::atomic<bool>*>(perdida)->store(true); }, &s->perdida_);
    return s;
}

SondaFoco::SondaFoco(Display* d)
    : d_(d),
      raiz_(DefaultRootWindow(d)),
      protocolos_(XInternAtom(d, "WM_PROTOCOLS", False)),
      ping_(XInternAtom(d, "_NET_WM_PING", False)) {}

SondaFoco::~SondaFoco() { XCloseDisplay(d_); }


Window SondaFoco::destino() {
    if (perdida_.load()) return 0;
    TrampaErroresX11 trampa(d_);
    Window foco = 0;
    int revertir = 0;
    XGetInputFocus(d_, &foco, &revertir);
    if (foco == None || foco == PointerRoot) return 0;
    for (int i = 0; i < MAX_ANCESTROS && foco && foco != raiz_; ++i) {
        Atom* atomos = nullptr;
        int n = 0;
        const bool tiene = XGetWMProtocols(d_, foco, &atomos, &n) != 0;
        if (atomos) XFree(atomos);
        if (tiene) return trampa.revisar() ? foco : 0;
        Window raiz = 0, padre = 0, *hijos = nullptr;
        unsigned nh = 0;
        if (!XQueryTree(d_, foco, &raiz, &padre, &hijos, &nh)) return 0;
        if (hijos) XFree(hijos);
        foco = padre;
    }
    return 0;
}

void SondaFoco::descartar_eventos() {
    while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
    }
}

bool SondaFoco::al_dia(Window w, std::chrono::milliseconds plazo, const std::atomic<bool>& parar) {
    if (perdida_.load() || !w) return false;
    descartar_eventos();
    // Answers go to the root for the window manager; whoever listens there hears them.
    XSelectInput(d_, raiz_, SubstructureNotifyMask);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocolos_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(ping_);
    e.xclient.data.l[1] = ++serie_;
    e.xclient.data.l[2] = long(w);
    bool enviado = false;
    {
        TrampaErroresX11 trampa(d_);
        XSendEvent(d_, w, False, NoEventMask, &e);
        enviado = bool(trampa.revisar());  // the window may be gone
    }
    bool respuesta = false;
    const auto fin = std::chrono::steady_clock::now() + plazo;
    while (enviado && !respuesta && !parar.load() && !perdida_.load()) {
        while (!respuesta && XPending(d_)) {
            XEvent r;
            XNextEvent(d_, &r);
            respuesta = r.type == ClientMessage && r.xclient.message_type == protocolos_ &&
                        Atom(r.xclient.data.l[0]) == ping_ && r.xclient.data.l[1] == serie_ &&
                        Window(r.xclient.data.l[2]) == w;
        }
        const auto ahora = std::chrono::steady_clock::now();
        if (respuesta || ahora >= fin) break;
        pollfd p{ConnectionNumber(d_), POLLIN, 0};
        const auto espera = std::min<std::chrono::steady_clock::duration>(PASO_ESPERA, fin - ahora);
        ::poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(espera).count()) + 1);
    }
    XSelectInput(d_, raiz_, NoEventMask);
    XSync(d_, False);
    descartar_eventos();
    return respuesta;
}

}  // namespace brinvel
