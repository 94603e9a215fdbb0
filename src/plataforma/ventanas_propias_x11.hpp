// This process's own top-level windows on the X display.
#pragma once

namespace brinvel {

// Restores and raises this process's windows through the window manager (a
// later start asks the running copy for its window so); nothing without a
// display.
void mostrar_ventanas_propias();

}  // namespace brinvel
