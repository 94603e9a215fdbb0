// A drag-and-drop source of the test's own, as a file manager drags files:
// XDND version 5, one type (text/uri-list), the list served when the target
// asks for the XdndSelection.
#pragma once

#include "seleccion_x.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace prueba {

// `rutas` as a text/uri-list: one file:// address a line, CR LF after each,
// every byte but the unreserved ones and '/' percent-encoded.
inline std::string lista_uri(const std::vector<std::filesystem::path>& rutas) {
    std::string r;
    for (const auto& ruta : rutas) {
        r += "file://";
        for (unsigned char c : ruta.string()) {
            if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
                r += static_cast<char>(c);
            } else {
                char h[4];
                std::snprintf(h, sizeof h, "%%%02X", c);
                r += h;
            }
        }
        r += "\r\n";
    }
    return r;
}

// Drags `rutas` onto `destino` (a top-level client window that declares
// XdndAware) at the root point `punto` and drops them there. Empty when the
// target took the list and reported the drop finished, else what failed.
inline std::string soltar_archivos(const std::string& pantalla, Window destino, std::pair<int, int> punto,
                                   const std::vector<std::filesystem::path>& rutas,
                                   std::chrono::milliseconds plazo = std::chrono::seconds(20)) {
    constexpr long VERSION = 5;
    std::unique_ptr<Display, int (*)(Display*)> conexion(XOpenDisplay(pantalla.c_str()), XCloseDisplay);
    Display* d = conexion.get();
    if (!d) return "no se abrió la pantalla " + pantalla;
    auto atomo = [&](const char* n) { return XInternAtom(d, n, False); };
    const Atom AWARE = atomo("XdndAware"), ENTER = atomo("XdndEnter"), POSITION = atomo("XdndPosition"),
               STATUS = atomo("XdndStatus"), DROP = atomo("XdndDrop"), FINISHED = atomo("XdndFinished"),
               SELECCION = atomo("XdndSelection"), COPIAR = atomo("XdndActionCopy"), URI = atomo("text/uri-list");

    // The target's protocol version.
    long version = 0;
    {
        Atom tipo = 0;
        int formato = 0;
        unsigned long n = 0, resto = 0;
        unsigned char* datos = nullptr;
        if (XGetWindowProperty(d, destino, AWARE, 0, 1, False, XA_ATOM, &tipo, &formato, &n, &resto, &datos) ==
                Success &&
            datos && n == 1)
            version = std::min(VERSION, *reinterpret_cast<long*>(datos));
        if (datos) XFree(datos);
    }
    if (version < 2) return "la ventana no acepta soltar (XdndAware " + std::to_string(version) + ")";

    const Window fuente = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, SELECCION, fuente, CurrentTime);
    if (XGetSelectionOwner(d, SELECCION) != fuente) return "no se tomó XdndSelection";

    auto mensaje = [&](Atom tipo, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = destino;
        e.xclient.message_type = tipo;
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(fuente);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d, destino, False, NoEventMask, &e);
        XFlush(d);
    };
    const std::string lista = lista_uri(rutas);
    const auto fin = std::chrono::steady_clock::now() + plazo;
    // The next client message of `tipo` to the source; the selection
    // requests that come meanwhile are answered.
    auto esperar_mensaje = [&](Atom tipo) -> std::optional<XClientMessageEvent> {
        XEvent e;
        while (esperar_evento_x(d, fin)) {
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == tipo) return e.xclient;
            if (e.type != SelectionRequest) continue;
            const XSelectionRequestEvent& r = e.xselectionrequest;
            if (r.selection == SELECCION && r.target == URI && r.property != None)
                contestar_seleccion(d, r, URI, 8, lista.data(), static_cast<int>(lista.size()));
            else
                contestar_seleccion(d, r);
        }
        return std::nullopt;
    };

    mensaje(ENTER, version << 24, static_cast<long>(URI), None, None);
    mensaje(POSITION, 0, (static_cast<long>(punto.first) << 16) | (punto.second & 0xffff), CurrentTime,
            static_cast<long>(COPIAR));
    const auto estado = esperar_mensaje(STATUS);
    if (!estado) return "la ventana no contestó XdndPosition";
    if (!(estado->data.l[1] & 1)) return "la ventana no aceptó lo arrastrado";
    mensaje(DROP, 0, CurrentTime, 0, 0);
    const auto terminado = esperar_mensaje(FINISHED);
    if (!terminado) return "la ventana no terminó de soltar";
    // Accepted is bit 0 by the protocol; some targets put a byte count
    // there, so only zero counts as refused.
    if (version >= 5 && terminado->data.l[1] == 0) return "la ventana rechazó lo soltado";
    XDestroyWindow(d, fuente);
    return {};
}

}  // namespace prueba
