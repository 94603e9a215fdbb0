// A test X client that records the keys it gets: a window over the screen
// with the input focus, whose reader thread takes every event at once and
// handles each (key lookups, map refreshes) `retraso` later, as a busy
// program does (the map it finds is the map of that moment).
#pragma once

#include "esperar.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace prueba {

inline char32_t caracter_de(KeySym ks) {
    if (ks == XK_Return) return U'\n';
    if (ks == XK_Tab) return U'\t';
    if ((ks >= 0x20 && ks < 0x7F) || (ks >= 0xA0 && ks <= 0xFF)) return char32_t(ks);
    if ((ks & 0xFF000000) == 0x01000000) return char32_t(ks & 0xFFFFFF);
    return 0;
}

class ClienteTeclas {
public:
    explicit ClienteTeclas(std::chrono::milliseconds retraso) : retraso_(retraso) {
        d_ = XOpenDisplay(nullptr);
        if (!d_) return;
        XKeysymToKeycode(d_, XK_space);  // the keyboard description loaded now, as toolkits do
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PropertyChangeMask;
        const int ancho = DisplayWidth(d_, DefaultScreen(d_)), alto = DisplayHeight(d_, DefaultScreen(d_));
        w_ = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, ancho, alto, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWEventMask, &a);
        marca_ = XInternAtom(d_, "BRINVEL_PRUEBA_MARCA", False);
        XMapRaised(d_, w_);
        XSync(d_, False);
        XSetInputFocus(d_, w_, RevertToParent, CurrentTime);
        XSync(d_, False);
        hilo_ = std::thread([this] { leer(); });
    }
    ~ClienteTeclas() {
        parar_ = true;
        if (hilo_.joinable()) hilo_.join();
        if (d_) XCloseDisplay(d_);
    }
    bool listo() const { return d_ != nullptr; }
    std::u32string texto() {
        std::lock_guard l(m_);
        return texto_;
    }
    void borrar() {
        std::lock_guard l(m_);
        texto_.clear();
        teclas_.clear();
    }
    // "a+" / "a-" for each key event, as looked up, "C" added under Control.
    std::vector<std::string> teclas() {
        std::lock_guard l(m_);
        return teclas_;
    }
    // "1+" / "1-" for each button event, "S" added under Shift.
    std::vector<std::string> botones() {
        std::lock_guard l(m_);
        return botones_;
    }
    // When each key event reached this program.
    std::vector<std::chrono::steady_clock::time_point> llegadas() {
        std::lock_guard l(m_);
        return llegadas_;
    }
    // Puts a mark among the events, in the order the X server gives them
    // out: keys it made before the mark come before it. `marcas` tells how
    // many key events had come before each mark that arrived.
    void marcar() {
        Display* otro = XOpenDisplay(DisplayString(d_));
        if (!otro) return;
        const unsigned char nada = 0;
        XChangeProperty(otro, w_, XInternAtom(otro, "BRINVEL_PRUEBA_MARCA", False), XA_INTEGER, 8, PropModeReplace,
                        &nada, 1);
        XSync(otro, False);
        XCloseDisplay(otro);
    }
    std::vector<size_t> marcas() {
        std::lock_guard l(m_);
        return marcas_;
    }
    // Puts a mark and waits, at most `limite`, until every key event made
    // before it was handled: what is recorded then is all that came.
    bool al_dia(std::chrono::seconds limite = std::chrono::seconds(60)) {
        const size_t antes = marcas().size();
        marcar();
        return esperar(
            [&] {
                std::lock_guard l(m_);
                return marcas_.size() > antes && manejadas_ >= marcas_[antes];
            },
            limite);
    }

private:
    void leer() {
        std::deque<std::pair<std::chrono::steady_clock::time_point, XEvent>> pendientes;
        while (!parar_) {
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
                pendientes.emplace_back(std::chrono::steady_clock::now(), e);
                if (e.type == KeyPress || e.type == KeyRelease) {
                    std::lock_guard l(m_);
                    llegadas_.push_back(std::chrono::steady_clock::now());
                }
                if (e.type == PropertyNotify && e.xproperty.atom == marca_) {
                    std::lock_guard l(m_);
                    marcas_.push_back(llegadas_.size());
                }
            }
            while (!pendientes.empty() && std::chrono::steady_clock::now() - pendientes.front().first >= retraso_) {
                XEvent e = pendientes.front().second;
                pendientes.pop_front();
                manejar(e);
            }
            pollfd p{ConnectionNumber(d_), POLLIN, 0};
            ::poll(&p, 1, 5);
        }
    }
    void manejar(XEvent& e) {
        if (e.type == MappingNotify) {
            XRefreshKeyboardMapping(&e.xmapping);
            return;
        }
        if (e.type == ButtonPress || e.type == ButtonRelease) {
            std::lock_guard l(m_);
            botones_.push_back(std::to_string(e.xbutton.button) + (e.type == ButtonPress ? "+" : "-") +
                               (e.xbutton.state & ShiftMask ? "S" : ""));
            return;
        }
        if (e.type != KeyPress && e.type != KeyRelease) return;
        char buf[16];
        KeySym ks = 0;
        XLookupString(&e.xkey, buf, sizeof buf, &ks, nullptr);
        const char* n = XKeysymToString(ks);
        std::lock_guard l(m_);
        ++manejadas_;
        teclas_.push_back(std::string(n ? n : "?") + (e.type == KeyPress ? "+" : "-") +
                          (e.xkey.state & ControlMask ? "C" : ""));
        if (e.type == KeyPress)
            if (char32_t c = caracter_de(ks)) texto_ += c;
    }

    std::chrono::milliseconds retraso_;
    Display* d_ = nullptr;
    Window w_ = 0;
    Atom marca_ = None;
    std::thread hilo_;
    std::atomic<bool> parar_{false};
    std::mutex m_;
    std::u32string texto_;
    std::vector<std::string> teclas_, botones_;
    std::vector<std::chrono::steady_clock::time_point> llegadas_;
    std::vector<size_t> marcas_;
    size_t manejadas_ = 0;  // key events handled, never cleared
};

// The display's keyboard map as the core protocol gives it.
inline std::vector<KeySym> mapa_teclado(Display* d) {
    int min = 0, max = 0, n = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* m = XGetKeyboardMapping(d, KeyCode(min), max - min + 1, &n);
    std::vector<KeySym> v(m, m + size_t(max - min + 1) * n);
    XFree(m);
    return v;
}

// No key of the display is down.
inline bool teclas_arriba(Display* d) {
    char t[32] = {};
    XQueryKeymap(d, t);
    for (char c : t)
        if (c) return false;
    return true;
}

}  // namespace prueba
