// Tells when a program has handled every event sent to it so far: its window
// is sent the window manager's ping (_NET_WM_PING), which programs answer
// from their event loop, in order with their keys.
#pragma once

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace brinvel {

class SondaFoco {
public:
    // On a connection of its own to `pantalla`; nullptr when none opens.
    static std::unique_ptr<SondaFoco> abrir(const char* pantalla);
    ~SondaFoco();
    SondaFoco(const SondaFoco&) = delete;
    SondaFoco& operator=(const SondaFoco&) = delete;

    // The window to ask about the keys typed now: the focused window or its
    // nearest ancestor that speaks the window manager's protocols; 0 when
    // there is none (no focus, no protocols).
    Window destino();
    // True when the program of `w` answered within `plazo` a ping sent after
    // everything the server had handled by the call (the caller syncs its
    // own connection first). False when it did not answer in time, the
    // window is gone, or `parar` was set.
    bool al_dia(Window w, std::chrono::milliseconds plazo, const std::atomic<bool>& parar);

private:
    explicit SondaFoco(Display* d);
    void descartar_eventos();

    Display* d_;
    Window raiz_;
    Atom protocolos_, ping_;
    long serie_ = 0;
    std::atomic<bool> perdida_{false};  // the server went away
};

}  // namespace brinvel
