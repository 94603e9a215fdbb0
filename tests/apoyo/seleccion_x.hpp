// X selections from the test's side: a CLIPBOARD owner that serves its text
// from a thread of its own, as another program would, and a one-shot reader
// of a selection's text.
#pragma once

// gtest before Xlib: Xlib's macros (None, Bool…) clash with gtest's names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace prueba {

// Waits until `d` has an event to read or `fin` passes; whether one came.
inline bool esperar_evento_x(Display* d, std::chrono::steady_clock::time_point fin, int despertar = -1) {
    for (;;) {
        if (XPending(d)) return true;
        const auto resta =
            std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        if (resta.count() <= 0) return false;
        pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {despertar, POLLIN, 0}};
        ::poll(p, despertar >= 0 ? 2 : 1, static_cast<int>(resta.count()) + 1);
        if (despertar >= 0 && (p[1].revents & POLLIN)) return false;
    }
}

// Answers a selection request: `n` items of `datos` (`formato` bits each)
// as `tipo` on the requestor's property, or a refusal when `tipo` is None.
inline void contestar_seleccion(Display* d, const XSelectionRequestEvent& r, Atom tipo = None, int formato = 8,
                                const void* datos = nullptr, int n = 0) {
    XSelectionEvent s{};
    s.type = SelectionNotify;
    s.requestor = r.requestor;
    s.selection = r.selection;
    s.target = r.target;
    s.time = r.time;
    // Obsolete requestors name no property: the target's name is used.
    s.property = tipo == None ? None : r.property != None ? r.property : r.target;
    if (s.property != None)
        XChangeProperty(d, r.requestor, s.property, tipo, formato, PropModeReplace,
                        static_cast<const unsigned char*>(datos), n);
    XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&s));
    XFlush(d);
}

// Owns CLIPBOARD on one display with a text while it lives. Answers TARGETS
// and the text targets (UTF8_STRING, STRING, TEXT); other targets are refused.
class DuenoPortapapeles {
public:
    DuenoPortapapeles(const std::string& pantalla, std::string texto)
        : d_(XOpenDisplay(pantalla.c_str())), texto_(std::move(texto)) {
        if (!d_ || ::pipe2(despertar_, O_CLOEXEC) != 0) return;
        CLIPBOARD_ = XInternAtom(d_, "CLIPBOARD", False);
        TARGETS_ = XInternAtom(d_, "TARGETS", False);
        UTF8_ = XInternAtom(d_, "UTF8_STRING", False);
        TEXT_ = XInternAtom(d_, "TEXT", False);
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(d_, CLIPBOARD_, w_, CurrentTime);
        duena_ = XGetSelectionOwner(d_, CLIPBOARD_) == w_;
        XSync(d_, False);
        // From here on only the thread uses the connection.
        hilo_ = std::thread([this] { servir(); });
    }
    ~DuenoPortapapeles() {
        if (hilo_.joinable()) {
            const char c = 1;
            (void)!::write(despertar_[1], &c, 1);
            hilo_.join();
        }
        for (int fd : despertar_)
            if (fd >= 0) ::close(fd);
        if (d_) XCloseDisplay(d_);
    }
    DuenoPortapapeles(const DuenoPortapapeles&) = delete;
    DuenoPortapapeles& operator=(const DuenoPortapapeles&) = delete;

    // Whether CLIPBOARD was taken.
    bool duena() const { return duena_; }
    // Text requests answered so far.
    int servidos() const { return servidos_; }

private:
    void servir() {
        for (;;) {
            if (!esperar_evento_x(d_, std::chrono::steady_clock::now() + std::chrono::hours(1), despertar_[0])) return;
            XEvent e;
            XNextEvent(d_, &e);
            if (e.type == SelectionRequest) responder(e.xselectionrequest);
        }
    }

    void responder(const XSelectionRequestEvent& r) {
        if (r.selection != CLIPBOARD_) {
            contestar_seleccion(d_, r);
        } else if (r.target == TARGETS_) {
            const Atom objetivos[] = {TARGETS_, UTF8_, XA_STRING, TEXT_};
            contestar_seleccion(d_, r, XA_ATOM, 32, objetivos, 4);
        } else if (r.target == UTF8_ || r.target == XA_STRING || r.target == TEXT_) {
            contestar_seleccion(d_, r, r.target == TEXT_ ? UTF8_ : r.target, 8, texto_.data(),
                                static_cast<int>(texto_.size()));
            ++servidos_;
        } else {
            contestar_seleccion(d_, r);
        }
    }

    Display* d_;
    std::string texto_;
    int despertar_[2] = {-1, -1};
    Atom CLIPBOARD_ = 0, TARGETS_ = 0, UTF8_ = 0, TEXT_ = 0;
    Window w_ = 0;
    bool duena_ = false;
    std::atomic<int> servidos_{0};
    std::thread hilo_;
};

// Reads a selection's text as UTF8_STRING, as a program pasting asks for
// it. The connection is opened beforehand, so a read can start the moment
// the caller needs it.
class LectorSeleccion {
public:
    explicit LectorSeleccion(const std::string& pantalla, const char* seleccion = "CLIPBOARD")
        : d_(XOpenDisplay(pantalla.c_str())) {
        if (!d_) return;
        sel_ = XInternAtom(d_, seleccion, False);
        utf8_ = XInternAtom(d_, "UTF8_STRING", False);
        destino_ = XInternAtom(d_, "PRUEBA_SELECCION", False);
        w_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
        XSync(d_, False);
    }
    ~LectorSeleccion() {
        if (d_) XCloseDisplay(d_);
    }
    LectorSeleccion(const LectorSeleccion&) = delete;
    LectorSeleccion& operator=(const LectorSeleccion&) = delete;

    // The text; nothing when there is no owner or it does not answer in time.
    std::optional<std::string> leer(std::chrono::milliseconds plazo = std::chrono::seconds(5)) {
        if (!d_) return std::nullopt;
        XConvertSelection(d_, sel_, utf8_, destino_, w_, CurrentTime);
        XFlush(d_);
        const auto fin = std::chrono::steady_clock::now() + plazo;
        XEvent e;
        bool contestada = false;
        while (!contestada && esperar_evento_x(d_, fin)) {
            XNextEvent(d_, &e);
            contestada = e.type == SelectionNotify && e.xselection.requestor == w_;
        }
        if (!contestada || e.xselection.property == None) return std::nullopt;
        std::optional<std::string> texto;
        Atom tipo = 0;
        int formato = 0;
        unsigned long n = 0, resto = 0;
        unsigned char* datos = nullptr;
        if (XGetWindowProperty(d_, w_, destino_, 0, 1 << 20, True, AnyPropertyType, &tipo, &formato, &n, &resto,
                               &datos) == Success &&
            datos && formato == 8)
            texto = std::string(reinterpret_cast<char*>(datos), n);
        if (datos) XFree(datos);
        return texto;
    }

private:
    Display* d_;
    Atom sel_ = 0, utf8_ = 0, destino_ = 0;
    Window w_ = 0;
};

}  // namespace prueba
