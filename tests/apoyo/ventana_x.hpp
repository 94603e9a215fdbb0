// The X client side of tests that drive a program's window: find a top-level
// window by title, read its process id, ask it to close as a window manager
// would.
#pragma once

// gtest before Xlib: Xlib's macros (None, Bool…) clash with gtest's names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stb_image_write.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace prueba {

inline constexpr const char* TITULO_PROGRAMA = "Brinvel — DALVARO S.A. de C.V.";

// A window's pixels as 0xRRGGBB.
struct ImagenX {
    int ancho = 0, alto = 0;
    std::vector<uint32_t> px;
    uint32_t en(int x, int y) const { return px[static_cast<size_t>(y) * ancho + x]; }
    bool vacia() const { return px.empty(); }
    bool operator==(const ImagenX&) const = default;
    // Saved as PNG, so a failure can be looked at.
    bool guardar(const std::string& ruta) const {
        std::vector<uint8_t> rgb;
        rgb.reserve(px.size() * 3);
        for (uint32_t p : px) {
            rgb.push_back(static_cast<uint8_t>(p >> 16));
            rgb.push_back(static_cast<uint8_t>(p >> 8));
            rgb.push_back(static_cast<uint8_t>(p));
        }
        return !vacia() && stbi_write_png(ruta.c_str(), ancho, alto, 3, rgb.data(), ancho * 3) != 0;
    }
};

class X11 {
public:
    X11() : d_(XOpenDisplay(nullptr)) { tolerar_errores(); }
    explicit X11(const std::string& pantalla) : d_(XOpenDisplay(pantalla.c_str())) { tolerar_errores(); }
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
        if (XGetWindowProperty(d_, w, a, 0, 1, False, XA_CARDINAL, &tipo, &formato, &n, &resto, &datos) == Success &&
            datos && n == 1)
            r = *reinterpret_cast<long*>(datos);
        if (datos) XFree(datos);
        return r;
    }

    // The window's pixels as they are on the screen now (empty when it is
    // not viewable).
    ImagenX imagen(Window w) {
        ImagenX r;
        XWindowAttributes a{};
        if (!XGetWindowAttributes(d_, w, &a) || a.map_state != IsViewable) return r;
        XImage* i =
            XGetImage(d_, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (!i) return r;
        r.ancho = a.width;
        r.alto = a.height;
        r.px.resize(static_cast<size_t>(r.ancho) * r.alto);
        for (int y = 0; y < r.alto; ++y)
            for (int x = 0; x < r.ancho; ++x)
                r.px[static_cast<size_t>(y) * r.ancho + x] = XGetPixel(i, x, y) & 0xffffff;
        XDestroyImage(i);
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
    // A window that goes away while a test looks at it is an answer, not a
    // reason for Xlib to end the test program.
    static void tolerar_errores() {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }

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
        if (XGetWindowProperty(d_, w, a, 0, 1024, False, utf8, &tipo, &formato, &n, &resto, &datos) == Success && datos)
            s.assign(reinterpret_cast<char*>(datos), n);
        if (datos) XFree(datos);
        return s;
    }

    Display* d_;
};

}  // namespace prueba
