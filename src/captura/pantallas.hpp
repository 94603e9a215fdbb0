// The helped computer's displays in capture order, as announced to the
// technician: main display first, then by left edge.
#pragma once

#include "plataforma/pantallas.hpp"

#include <boost/describe/class.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace brinvel {

constexpr size_t MAXIMO_PANTALLAS = 16;

// One display as listed in the acceptance answer.
struct Pantalla {
    std::string nombre;  // "Display #" and the model number
    uint32_t ancho = 0;  // bounds in points
    uint32_t alto = 0;
    bool principal = false;

    bool operator==(const Pantalla&) const = default;
};
BOOST_DESCRIBE_STRUCT(Pantalla, (), (nombre, ancho, alto, principal))

// True when display a goes before display b.
bool orden_pantallas(ServicioPantallas& s, IdPantalla a, IdPantalla b);

// The active displays in capture order, at most 16; empty on failure.
std::vector<IdPantalla> pantallas_activas(ServicioPantallas& s);
std::vector<IdPantalla> pantallas_activas();

// In the order of pantallas_activas, so an index means the same in both.
std::vector<Pantalla> listar_pantallas(ServicioPantallas& s);
std::vector<Pantalla> listar_pantallas();

}  // namespace brinvel
