// Shared X11 helpers: one connection per thread and error handlers that never
// end the process (Xlib's defaults exit on any protocol or I/O error).
#pragma once

#include "base/error.hpp"

#include <X11/Xlib.h>

#include <cstdint>
#include <string>

namespace brinvel {

// Installs the process's X error and I/O error handlers (once; later calls
// put them back if a library replaced them).
void instalar_manejadores_x11();

// The calling thread's own connection, opened on first use from DISPLAY and
// closed when the thread ends. A connection lost to an I/O error is dropped
// and the next call opens a new one.
Resultado<Display*> conexion_x11();

// Closes the thread's connection; the next use opens a new one (for
// instance after DISPLAY changed).
void cerrar_conexion_x11();

// True once the connection's I/O failed; nothing more should be asked of it.
bool conexion_x11_perdida(Display* d);

// Names the thread's current connection, unique in the process (0: none).
// A Display pointer cannot tell: a new connection may reuse the old address.
uint64_t numero_conexion_x11();

// The process's X error handler: errors go to the trap that is waiting for
// them, others become one line on standard error.
int manejar_error_x11(Display* d, XErrorEvent* e);

// Collects the protocol errors of the requests made on `d` by this thread
// while it lives. `revisar` waits for the server and reports the first one.
class TrampaErroresX11 {
public:
    explicit TrampaErroresX11(Display* d);
    ~TrampaErroresX11();
    TrampaErroresX11(const TrampaErroresX11&) = delete;
    TrampaErroresX11& operator=(const TrampaErroresX11&) = delete;

    Resultado<void> revisar();

private:
    friend int manejar_error_x11(Display*, XErrorEvent*);

    Display* d_;
    TrampaErroresX11* anterior_;
    int codigo_ = 0;  // the first error caught, 0 when none
    int peticion_ = 0;
    int menor_ = 0;
    std::string texto_;
};

}  // namespace brinvel
