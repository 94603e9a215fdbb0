// G.711 μ-law, one code byte per signed 16-bit sample (spandsp's coder; the
// all-zero code is sent as it is).
#pragma once

#include <cstdint>

// spandsp's headers need its telephony types first.
#include <spandsp/telephony.h>

#include <spandsp/bit_operations.h>
#include <spandsp/g711.h>

namespace brinvel {

inline uint8_t codificar_mulaw(int16_t muestra) { return linear_to_ulaw(muestra); }
inline int16_t decodificar_mulaw(uint8_t codigo) { return ulaw_to_linear(codigo); }

}  // namespace brinvel
