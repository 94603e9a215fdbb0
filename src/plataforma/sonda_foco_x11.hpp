// Tells when a program has handled every event sent to it before a given
// moment: its window is sent the window manager's ping (_NET_WM_PING), which
// programs answer from their event loop, in order with their keys. Pings go
// out without waiting, so that typing goes on while they travel. A window
// that does not list the ping among its protocols (Tk's answer all the same)
// is tried, and left alone for good once a ping to it goes unanswered.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>

namespace brinvel {

class SondaFoco {
public:
    using Reloj = std::chrono::steady_clock;

    // On a connection of its own to `pantalla`; nullptr when none opens.
    static std::unique_ptr<SondaFoco> abrir(const char* pantalla);
    ~SondaFoco();
    SondaFoco(const SondaFoco&) = delete;
    SondaFoco& operator=(const SondaFoco&) = delete;

    // The window to ask about the keys typed now: the focused window or its
    // nearest ancestor that speaks the window manager's protocols; 0 when
    // there is none (no focus, no protocols).
    Window destino();
    // Pings `w` after everything the server has handled by now (the caller
    // syncs its own connection first); the ping's number, 0 when it could
    // not be sent (the window is gone).
    long enviar(Window w);
    // Takes in the answers that have arrived.
    void leer();
    // Whether the ping `serie` was answered, as far as `leer` and `atender`
    // have taken in. A ping not answered for long is forgotten and never
    // counts as answered.
    bool respondido(long serie) const;
    // Waits at most `plazo` for any answer to arrive.
    void atender(std::chrono::milliseconds plazo);
    // Sends a ping to `w` and waits for its answer at most `plazo`, or until
    // `parar` is set.
    bool al_dia(Window w, std::chrono::milliseconds plazo, const std::atomic<bool>& parar);

private:
    struct Ping {
        Window ventana = 0;
        Reloj::time_point enviado;
        bool respondido = false;
    };
    // Whether `w` lists the ping among its protocols.
    bool anuncia(Window w);

    explicit SondaFoco(Display* d);

    Display* d_;
    Window raiz_;
    Atom protocolos_, ping_;
    long serie_ = 0;
    std::map<long, Ping> pings_;
    bool escuchando_ = false;           // the root's events selected, for the answers
    Window foco_ = 0, destino_ = 0;     // the last focus seen and its window to ask
    std::map<Window, bool> anuncian_;   // windows asked about, and whether they list the ping
    std::set<Window> mudas_;            // windows that left a ping they do not list unanswered
    std::atomic<bool> perdida_{false};  // the server went away
};

}  // namespace brinvel
