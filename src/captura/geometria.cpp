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

int32_t a_i32_saturado(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);  // truncates toward zero
}

uint32_t a_u32_saturado(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

}  // namespace brinvel
