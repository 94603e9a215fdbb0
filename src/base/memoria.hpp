// How the process keeps freed memory.
#pragma once

#include <cstddef>

namespace brinvel {

// Blocks from this size on are mapped on their own and go back to the system
// when freed. Left to itself the allocator raises this bound after the first
// large free and then keeps up to twice as much per thread arena: a peer's
// burst of long frames would stay resident for the rest of the run.
inline constexpr size_t UMBRAL_BLOQUE_PROPIO = 1 << 20;

// Fixes that bound for the whole process; called once at start.
void devolver_bloques_grandes();

}  // namespace brinvel
