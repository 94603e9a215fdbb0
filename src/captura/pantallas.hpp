// The helped computer's displays in capture order, as announced to the
// technician: main display first, then by left edge.
#pragma once

#include "plataforma/pantallas.hpp"
#include "proto/pantalla.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace brinvel {

// True when display a goes before display b.
bool orden_pantallas(ServicioPantallas& s, IdPantalla a, IdPantalla b);

// The active displays in capture order, at most 16; empty on failure.
std::vector<IdPantalla> pantallas_activas(ServicioPantallas& s);
std::vector<IdPantalla> pantallas_activas();

// In the order of pantallas_activas, so an index means the same in both.
std::vector<Pantalla> listar_pantallas(ServicioPantallas& s);
std::vector<Pantalla> listar_pantallas();

}  // namespace brinvel
