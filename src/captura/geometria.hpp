// Bounds, in global points, of the display being captured: written by the
// capture loop on every successful capture, read by input injection to place
// the pointer.
#pragma once

#include <cstdint>

namespace brinvel {

struct Geometria {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t ancho = 1;
    uint32_t alto = 1;

    bool operator==(const Geometria&) const = default;
};

// The process-wide value, (0, 0, 1, 1) until the first capture; each call
// takes the lock only for the copy.
Geometria leer_geometria();
void escribir_geometria(const Geometria& g);

}  // namespace brinvel
