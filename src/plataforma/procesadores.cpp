#include "plataforma/procesadores.hpp"

#include <sched.h>

namespace brinvel {

std::optional<unsigned> procesadores_disponibles() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return std::nullopt;
    const int n = CPU_COUNT(&cpus);
    if (n <= 0) return std::nullopt;
    return static_cast<unsigned>(n);
}

}  // namespace brinvel
