// The kind byte that opens each unidirectional stream of a session.
#pragma once

#include <cstdint>

namespace brinvel {

inline constexpr uint8_t FLUJO_PANTALLA = 0;
inline constexpr uint8_t FLUJO_ARCHIVO = 1;

}  // namespace brinvel
