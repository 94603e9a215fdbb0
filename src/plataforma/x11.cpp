#include "plataforma/x11.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace brinvel {

namespace {

std::atomic<uint64_t> conexiones_abiertas{0};

struct ConexionHilo {
    Display* d = nullptr;
    uint64_t numero = 0;
    std::atomic<bool> perdida{false};

    ~ConexionHilo() {
        if (d) XCloseDisplay(d);
    }
};

thread_local ConexionHilo conexion_hilo;

// Innermost trap of this thread.
thread_local TrampaErroresX11* trampa_actual = nullptr;

int al_perder_conexion(Display*) {
    std::fputs("X11: se perdió la conexión con el servidor\n", stderr);
    return 0;  // the exit handler below decides; it does not exit
}

// Called after the I/O error handler; returning keeps the process alive and
// leaves the connection marked as lost.
void al_salir_por_io(Display*, void* datos) { static_cast<std::atomic<bool>*>(datos)->store(true); }

}  // namespace

namespace {
// Xlib's own handler (it exits), and another library's handler found in
// place, which gets the errors of connections that are not ours.
std::atomic<XErrorHandler> manejador_de_xlib{nullptr};
std::atomic<XErrorHandler> manejador_ajeno{nullptr};
}  // namespace

void instalar_manejadores_x11() {
    static std::once_flag una_vez;
    std::call_once(una_vez, [] {
        XInitThreads();
        // Passing null puts Xlib's default in place, which the next call returns.
        const XErrorHandler encontrado = XSetErrorHandler(nullptr);
        manejador_de_xlib.store(XSetErrorHandler(manejar_error_x11));
        if (encontrado != manejador_de_xlib.load()) manejador_ajeno.store(encontrado);
    });
    // Repeated on every use: GLFW, for one, puts Xlib's exiting default back.
    const XErrorHandler previo = XSetErrorHandler(manejar_error_x11);
    if (previo && previo != manejar_error_x11 && previo != manejador_de_xlib.load()) manejador_ajeno.store(previo);
    XSetIOErrorHandler(al_perder_conexion);
}

Resultado<Display*> conexion_x11() {
    instalar_manejadores_x11();
    ConexionHilo& c = conexion_hilo;
    if (c.d && c.perdida.load()) {
        XCloseDisplay(c.d);
        c.d = nullptr;
    }
    if (!c.d) {
        c.d = XOpenDisplay(nullptr);
        if (!c.d) {
            const char* nombre = XDisplayName(nullptr);
            return Error(std::string("no se pudo abrir la pantalla X11 \"") + (nombre ? nombre : "") + "\"");
        }
        c.perdida.store(false);
        c.numero = ++conexiones_abiertas;
        XSetIOErrorExitHandler(c.d, al_salir_por_io, &c.perdida);
    }
    return c.d;
}

void cerrar_conexion_x11() {
    ConexionHilo& c = conexion_hilo;
    if (c.d) XCloseDisplay(c.d);
    c.d = nullptr;
    c.perdida.store(false);
}

bool conexion_x11_perdida(Display* d) { return d == conexion_hilo.d && conexion_hilo.perdida.load(); }

uint64_t numero_conexion_x11() { return conexion_hilo.d ? conexion_hilo.numero : 0; }

// ---- Protocol errors ------------------------------------------------------

int manejar_error_x11(Display* d, XErrorEvent* e) {
    TrampaErroresX11* t = trampa_actual;
    while (t && t->d_ != d) t = t->anterior_;
    if (t) {
        if (t->codigo_ == 0) {
            char texto[160] = {};
            XGetErrorText(d, e->error_code, texto, sizeof texto);
            t->codigo_ = e->error_code;
            t->peticion_ = e->request_code;
            t->menor_ = e->minor_code;
            t->texto_ = texto;
        }
        return 0;
    }
    if (d != conexion_hilo.d) {
        if (const XErrorHandler ajeno = manejador_ajeno.load()) return ajeno(d, e);
    }
    char texto[160] = {};
    XGetErrorText(d, e->error_code, texto, sizeof texto);
    std::fprintf(stderr, "X11: %s (petición %d.%d)\n", texto, e->request_code, e->minor_code);
    return 0;
}

TrampaErroresX11::TrampaErroresX11(Display* d) : d_(d), anterior_(trampa_actual) {
    instalar_manejadores_x11();
    if (!conexion_x11_perdida(d_)) XSync(d_, False);  // errors of earlier requests are not ours
    trampa_actual = this;
}

TrampaErroresX11::~TrampaErroresX11() {
    if (!conexion_x11_perdida(d_)) XSync(d_, False);
    trampa_actual = anterior_;
}

Resultado<void> TrampaErroresX11::revisar() {
    if (!conexion_x11_perdida(d_)) XSync(d_, False);
    if (conexion_x11_perdida(d_)) return Error("se perdió la conexión con el servidor X");
    if (codigo_ == 0) return {};
    Error e("error de X11: " + texto_ + " (petición " + std::to_string(peticion_) + "." + std::to_string(menor_) + ")");
    codigo_ = 0;
    return e;
}

}  // namespace brinvel
