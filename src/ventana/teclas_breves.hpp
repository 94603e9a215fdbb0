// Keys tapped between two frames. The toolkit only asks whether a key is down
// when a frame starts, so a press and its release that arrive in the same
// batch of events (input tools, a busy machine, a frame that took long) would
// never be seen: Enter would not submit and Tab would not move on. Such keys
// are held down for one frame.
#pragma once

#include "ventana/ventana.hpp"

#include <vector>

namespace brinvel {

// The keys pressed among `eventos` whose last event is their release.
std::vector<int> teclas_breves(const std::vector<EventoEntrada>& eventos);

}  // namespace brinvel
