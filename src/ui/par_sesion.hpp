// The peer of the technician's session as the frame driver records it.
#pragma once

#include "estado/estado.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace brinvel {

struct ParSesion {
    std::array<uint8_t, 32> llave;
    std::string equipo;  // the helped computer's name
};

// The outgoing session's peer key and name, copied under one lock; nothing
// without an outgoing session.
std::optional<ParSesion> par_de_sesion_saliente(const Compartido& compartido);

}  // namespace brinvel
