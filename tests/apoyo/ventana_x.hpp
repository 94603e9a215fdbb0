// The X client side of tests that drive a program's window: find a top-level
// window by title, read its process id, ask it to close as a window manager
// would.
#pragma once

// gtest before Xlib: Xlib's macros (None, Bool…) clash with gtest's names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace prueba {

class X11 {
public:
    X11() : d_(XOpenDisplay(nullptr)) {}
    explicit X11(const std::string& pantalla) : d_(XOpenDisplay(pantalla.c_str())) {}
    X11(const X11&) = delete;
    X11& operator=(const X11&) = delete;
    ~X11() {
        if (d_) XCloseDisplay(d_);
    }
    Display* d() const { return d_; }

    // A top-level window whose _NET_WM_NAME is exactly `titulo`.
    std::optional<Window> buscar(const std::string& titulo, std::chrono::milliseconds plazo) {
        auto fin = std::chrono::steady_clock::now() + plazo;
        while (std::chrono::steady_clock::now() < fin) {
            if (auto w = buscar_en(DefaultRootWindow(d_), titulo, 0)) return w;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    std::optional<long> pid_de(Window w) {
        Atom a = XInternAtom(d_, "_NET_WM_PID", False);
        Atom tipo;
        int formato;
        unsigned long n, resto;
        unsigned char* datos = nullptr;
        std::optional<long> r;
        if (XGetWindowProperty(d_, w, a, 0, 1, False, XA_CARDINAL, &tipo, &formato, &n, &resto, &datos) ==
                Success &&
            datos && n == 1)
            r = *reinterpret_cast<long*>(datos);
        if (datos) XFree(datos);
        return r;
    }

    // Asks the window to close, as a window manager's close button does.
    void cerrar(Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d_, w, False, NoEventMask, &e);
        XFlush(d_);
    }

private:
    std::optional<Window> buscar_en(Window w, const std::string& titulo, int nivel) {
        if (nombre(w) == titulo) return w;
        if (nivel > 3) return std::nullopt;
        Window raiz, padre, *hijos = nullptr;
        unsigned n = 0;
        if (!XQueryTree(d_, w, &raiz, &padre, &hijos, &n)) return std::nullopt;
        std::optional<Window> r;
        for (unsigned i = 0; i < n && !r; ++i) r = buscar_en(hijos[i], titulo, nivel + 1);
        if (hijos) XFree(hijos);
        return r;
    }

    std::string nombre(Window w) {
        Atom a = XInternAtom(d_, "_NET_WM_NAME", False), utf8 = XInternAtom(d_, "UTF8_STRING", False);
        Atom tipo;
        int formato;
        unsigned long n, resto;
        unsigned char* datos = nullptr;
        std::string s;
        if (XGetWindowProperty(d_, w, a, 0, 1024, False, utf8, &tipo, &formato, &n, &resto, &datos) == Success &&
            datos)
            s.assign(reinterpret_cast<char*>(datos), n);
        if (datos) XFree(datos);
        return s;
    }

    Display* d_;
};

}  // namespace prueba
