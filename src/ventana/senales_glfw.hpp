// What the window's GLFW callbacks leave for the frame loop and the window
// commands: set and read on the main thread, between frames.
#pragma once

struct GLFWwindow;

namespace brinvel {

class GrabadorEntrada;

// One per window, reached through the window's user pointer while it lives:
// the constructor installs the window's callbacks and the pointer, the
// destructor takes the pointer away (callbacks after it leave nothing).
class SenalesGlfw {
public:
    explicit SenalesGlfw(GLFWwindow* ventana);
    ~SenalesGlfw();
    SenalesGlfw(const SenalesGlfw&) = delete;
    SenalesGlfw& operator=(const SenalesGlfw&) = delete;

    // The window's signals, or null when it has none (any more).
    static SenalesGlfw* de(GLFWwindow* ventana);
    // Those of the window whose GL context is current on this thread: what
    // changes textures, and monitor changes, which GLFW reports for no window.
    static SenalesGlfw* del_contexto_actual();

    // Set when what is on screen can change without the draw data showing
    // it: a texture's pixels, or the window shown again (expose).
    bool texturas_cambiaron = false;
    bool expuesta = false;
    // Kept from the window's events: asking the server each frame costs a round trip.
    bool minimizada = false;
    // Set when the window moved, changed size, was maximised, iconified or
    // shown again: what ComandosGlfw::estado keeps from the server is read anew.
    bool ventana_cambio = true;
    // Set by every window event that is not input (input is in the recorder):
    // the toolkit's backend then reads the window and pointer again.
    bool evento_ventana = true;
    // Monitors were plugged, unplugged or changed mode.
    bool monitores_cambiaron = false;

    // The input recorder while it lives: the window has one user pointer,
    // and its callbacks reach the recorder through these signals.
    GrabadorEntrada* grabador = nullptr;

private:
    GLFWwindow* ventana_;
};

bool tomar(bool& b);

}  // namespace brinvel
