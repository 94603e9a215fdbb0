// The remote screen as the viewer holds it, turned into a JPEG for the
// assistant: longest side at most 1568 pixels, quality 80, no chroma
// subsampling.
#pragma once

#include "captura/imagen.hpp"
#include "estado/estado.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace brinvel {

inline constexpr uint32_t LADO_MAXIMO_CAPTURA = 1568;
inline constexpr int CALIDAD_CAPTURA = 80;

// The size the picture is sent at (computed in single precision, halves
// away from zero, each side at least 1).
std::pair<uint32_t, uint32_t> tamano_captura(uint32_t ancho, uint32_t alto);

// The JPEG of `imagen` at `tamano_captura`; nothing for an empty picture or
// when encoding fails.
std::optional<std::vector<uint8_t>> jpeg_para_ia(const ImagenRgba& imagen);

// Copies the remote picture under its lock and encodes the copy with no lock
// held. Nothing before the first screen frame.
std::optional<std::vector<uint8_t>> captura_para_ia(const Compartido& compartido);

}  // namespace brinvel
