// Displays and capture through X11: RandR monitors, MIT-SHM capture (plain
// GetImage only where shared memory is unavailable).
#pragma once

#include "plataforma/pantallas.hpp"

#include <memory>

namespace brinvel {

// For the calling thread. `usar_memoria_compartida` false forces GetImage.
std::unique_ptr<ServicioPantallas> pantallas_x11(bool usar_memoria_compartida = true);

}  // namespace brinvel
