// The display services the program needs from the system: the active
// displays with their bounds, main flag and model number, and a picture of
// everything on screen inside a rectangle.
#pragma once

#include "base/error.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace brinvel {

class ServicioDanos;

using IdPantalla = uint32_t;

// A rectangle in global points, origin at the top left of the main display.
struct Limites {
    double x = 0;
    double y = 0;
    double ancho = 0;
    double alto = 0;

    bool operator==(const Limites&) const = default;
};

// Display bounds come as doubles: these saturate, drop fractions and turn NaN
// into 0.
inline int32_t a_i32_saturado(double v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);  // truncates toward zero
}

inline uint32_t a_u32_saturado(double v) {
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 4294967295.0) return UINT32_MAX;
    return static_cast<uint32_t>(v);
}

// Captured pixels: `alto` rows of `paso` bytes, each pixel blue, green, red,
// alpha. When `alfa_indefinido` the fourth byte means nothing and counts as 255.
struct VistaCaptura {
    uint32_t ancho = 0;
    uint32_t alto = 0;
    size_t paso = 0;
    std::span<const uint8_t> bytes;
    bool alfa_indefinido = false;
};

class ServicioPantallas {
public:
    virtual ~ServicioPantallas() = default;

    // The active displays in the system's order, at most `maximo`.
    virtual Resultado<std::vector<IdPantalla>> pantallas(size_t maximo) = 0;
    // Bounds now; an empty rectangle for a display that is gone.
    virtual Limites limites(IdPantalla id) = 0;
    virtual bool es_principal(IdPantalla id) = 0;
    virtual uint32_t numero_modelo(IdPantalla id) = 0;
    // The bytes stay valid until the next capture or the object's end.
    virtual Resultado<VistaCaptura> capturar(const Limites& rectangulo) = 0;
    // Reports of repainted areas for this thread's captures; nothing where
    // the system cannot tell (then every capture is compared whole).
    virtual std::unique_ptr<ServicioDanos> danos();
};

// The system's display services for the calling thread (X11 on this platform).
// Use each object on one thread only.
std::unique_ptr<ServicioPantallas> pantallas_del_sistema();

}  // namespace brinvel
