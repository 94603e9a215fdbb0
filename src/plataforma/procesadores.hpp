// How many processors the system lets this process use.
#pragma once

#include <optional>

namespace brinvel {

// Processors this process may run on (its CPU affinity); absent when unknown.
std::optional<unsigned> procesadores_disponibles();

}  // namespace brinvel
