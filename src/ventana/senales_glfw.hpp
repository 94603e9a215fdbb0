// What the window's GLFW callbacks leave for the frame loop and the window
// commands: set and read on the main thread, between frames.
#pragma once

struct GLFWwindow;
struct GLFWmonitor;

namespace brinvel {

// Set on the main thread when what is on screen can change without the draw
// data showing it: a texture's pixels, or the window shown again (expose).
inline bool TEXTURAS_CAMBIARON = false;
inline bool EXPUESTA = false;
// Kept from the window's events: asking the server each frame costs a round trip.
inline bool MINIMIZADA = false;

// Set when the window moved, changed size, was maximised, iconified or shown
// again: what ComandosGlfw::estado keeps from the server is read anew.
inline bool VENTANA_CAMBIO = true;
// Set by every window event that is not input (input is in the recorder):
// the toolkit's backend then reads the window and pointer again.
inline bool EVENTO_VENTANA = true;
// Monitors were plugged, unplugged or changed mode.
inline bool MONITORES_CAMBIARON = false;

void al_exponerse(GLFWwindow*);
void al_minimizarse(GLFWwindow*, int si);
void al_mover_ventana(GLFWwindow*, int, int);
void al_redimensionar(GLFWwindow*, int, int);
void al_maximizarse(GLFWwindow*, int);
void al_cruzar_borde(GLFWwindow*, int);
void al_cambiar_monitores(GLFWmonitor*, int);

bool tomar(bool& b);

}  // namespace brinvel
