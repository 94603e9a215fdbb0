// Whether this computer is listed in the directory, as the home screen shows it.
#pragma once

#include <cstdint>

namespace brinvel {

enum class EnDirectorio : uint8_t {
    NoDisponible = 0,  // the last attempt failed: not reachable now
    Activo = 1,        // registered
    Activando = 2,     // before the first answer
};

}  // namespace brinvel
