// Kind bytes: the first byte of every unidirectional stream of a session.
#pragma once

#include <cstdint>

namespace brinvel {

inline constexpr uint8_t FLUJO_PANTALLA = 0;
inline constexpr uint8_t FLUJO_ARCHIVO = 1;

}  // namespace brinvel
