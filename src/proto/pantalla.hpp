// A display of the helped computer as the acceptance answer lists it.
#pragma once

#include <boost/describe/class.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace brinvel
