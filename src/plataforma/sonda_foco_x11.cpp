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
// A ping unanswered for this long is forgotten: the program does not answer
// pings, and whoever waits on it rests its keys instead.
constexpr std::chrono::seconds OLVIDO_PING{10};
// A window that does not list the ping and leaves one unanswered this long
// is not pinged again: it may not know the message (some programs ring the
// bell at a protocol they do not know).
constexpr std::chrono::seconds SILENCIO_MUDA{2};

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
    Window foco = 0;
    int revertir = 0;
    XGetInputFocus(d_, &foco, &revertir);
    if (foco == None || foco == PointerRoot) return 0;
    if (foco == foco_) return destino_;
    TrampaErroresX11 trampa(d_);
    Window w = foco, encontrado = 0;
    bool con_ping = false;
    for (int i = 0; i < MAX_ANCESTROS && w && w != raiz_ && !encontrado; ++i) {
        Atom* atomos = nullptr;
        int n = 0;
        if (XGetWMProtocols(d_, w, &atomos, &n)) {
            encontrado = w;
            con_ping = std::find(atomos, atomos + n, ping_) != atomos + n;
        }
        if (atomos) XFree(atomos);
        Window raiz = 0, padre = 0, *hijos = nullptr;
        unsigned nh = 0;
        if (!encontrado && !XQueryTree(d_, w, &raiz, &padre, &hijos, &nh)) break;
        if (hijos) XFree(hijos);
        w = padre;
    }
    if (!trampa.revisar()) return 0;  // a window went away on the way: ask again next time
    foco_ = foco;
    destino_ = encontrado;
    if (encontrado) anuncian_[encontrado] = con_ping;
    return destino_;
}

bool SondaFoco::anuncia(Window w) {
    auto i = anuncian_.find(w);
    return i != anuncian_.end() && i->second;
}

long SondaFoco::enviar(Window w) {
    if (perdida_.load() || !w) return 0;
    leer();
    if (mudas_.count(w)) return 0;
    if (!escuchando_) {
        // Answers go to the root for the window manager; whoever listens there hears them.
        XSelectInput(d_, raiz_, SubstructureNotifyMask);
        escuchando_ = true;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocolos_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(ping_);
    e.xclient.data.l[1] = ++serie_;
    e.xclient.data.l[2] = long(w);
    TrampaErroresX11 trampa(d_);
    XSendEvent(d_, w, False, NoEventMask, &e);
    if (!trampa.revisar()) {
        foco_ = destino_ = 0;
        return 0;
    }
    pings_[serie_] = Ping{w, Reloj::now(), false};
    return serie_;
}

void SondaFoco::leer() {
    if (perdida_.load()) return;
    while (XPending(d_)) {
        XEvent r;
        XNextEvent(d_, &r);
        if (r.type != ClientMessage || r.xclient.message_type != protocolos_ || Atom(r.xclient.data.l[0]) != ping_)
            continue;
        // A program answers in order: the earlier pings to it are answered too.
        const long serie = r.xclient.data.l[1];
        const Window w = Window(r.xclient.data.l[2]);
        for (auto& [s, p] : pings_)
            if (s <= serie && p.ventana == w) p.respondido = true;
    }
    const auto ahora = Reloj::now();
    bool pendiente = false;
    for (auto i = pings_.begin(); i != pings_.end();) {
        const Ping& p = i->second;
        if (!p.respondido && ahora - p.enviado >= SILENCIO_MUDA && !anuncia(p.ventana)) mudas_.insert(p.ventana);
        if (ahora - i->second.enviado >= OLVIDO_PING) {
            i = pings_.erase(i);
            continue;
        }
        pendiente = pendiente || !i->second.respondido;
        ++i;
    }
    if (escuchando_ && !pendiente) {
        XSelectInput(d_, raiz_, NoEventMask);
        escuchando_ = false;
    }
}

bool SondaFoco::respondido(long serie) const {
    auto i = pings_.find(serie);
    return i != pings_.end() && i->second.respondido;
}

void SondaFoco::atender(std::chrono::milliseconds plazo) {
    if (perdida_.load()) return;
    leer();
    XFlush(d_);
    pollfd p{ConnectionNumber(d_), POLLIN, 0};
    ::poll(&p, 1, int(plazo.count()));
    leer();
}

bool SondaFoco::al_dia(Window w, std::chrono::milliseconds plazo, const std::atomic<bool>& parar) {
    const long serie = enviar(w);
    if (!serie) return false;
    const auto fin = Reloj::now() + plazo;
    leer();
    while (!respondido(serie)) {
        const auto ahora = Reloj::now();
        if (ahora >= fin || parar.load() || perdida_.load()) return false;
        atender(std::min<std::chrono::milliseconds>(
            PASO_ESPERA,
            std::chrono::duration_cast<std::chrono::milliseconds>(fin - ahora) + std::chrono::milliseconds(1)));
    }
    return true;
}

}  // namespace brinvel
