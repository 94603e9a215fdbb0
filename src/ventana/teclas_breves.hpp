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

// How many of `eventos`, from the first, one frame may take. A frame sees
// its chord keys held together (above) and the toolkit drops typed
// characters while Ctrl is down, so a Ctrl (or Super) chord shares its frame
// neither with text nor with keys pressed after it: Ctrl+A then "Caja" in one
// batch would otherwise lose the C, and Ctrl+A then Shift+C would be seen as
// Ctrl+Shift+A. A frame ends before the first key pressed after such a chord
// was let go, before the first character after a Ctrl or Super key event,
// and before the first such key event after a character.
size_t cabe_en_un_cuadro(const std::vector<EventoEntrada>& eventos);

}  // namespace brinvel
