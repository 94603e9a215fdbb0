// Displays and capture through X11: RandR monitors, MIT-SHM capture (plain
// GetImage only where shared memory is unavailable).
#pragma once

#include "plataforma/pantallas.hpp"

#include <memory>
#include <string_view>

namespace brinvel {

// True when DISPLAY is served by a rootless Xwayland, the X server of a
// Wayland desktop: its root window holds no picture of any window (a capture
// is black), and XTest reaches X programs only. Asked once per DISPLAY.
bool pantalla_en_xwayland();

// What the person is told on such a desktop.
inline constexpr std::string_view TEXTO_WAYLAND =
    "Este escritorio usa Wayland: el técnico no puede ver su pantalla, y su ratón y teclado solo llegan a algunas "
    "aplicaciones.";

// For the calling thread. `usar_memoria_compartida` false forces GetImage.
std::unique_ptr<ServicioPantallas> pantallas_x11(bool usar_memoria_compartida = true);

}  // namespace brinvel
