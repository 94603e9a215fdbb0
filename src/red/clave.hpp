// The session key's lifetime, shared by the rotation task and the home card.
#pragma once

#include "estado/registros.hpp"

#include <chrono>
#include <optional>

namespace brinvel {

inline constexpr std::chrono::seconds VIGENCIA_CLAVE{600};

// `vigencia` less the key's age (an instant after `ahora` counts as age 0);
// zero without an instant or once expired.
std::chrono::nanoseconds tiempo_restante_clave(const std::optional<Instante>& creada, Instante ahora,
                                               std::chrono::nanoseconds vigencia = VIGENCIA_CLAVE);

}  // namespace brinvel
