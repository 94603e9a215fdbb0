#include "captura/geometria.hpp"

#include <cmath>
#include <mutex>

namespace brinvel {

namespace {
std::mutex cerrojo_geometria;
Geometria geometria_actual;
}  // namespace

Geometria leer_geometria() {
    std::lock_guard g(cerrojo_geometria);
    return geometria_actual;
}

void escribir_geometria(const Geometria& nueva) {
    std::lock_guard g(cerrojo_geometria);
    geometria_actual = nueva;
}

}  // namespace brinvel
