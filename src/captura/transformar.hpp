// From captured pixels to the picture that is sent: byte order, reduction by
// a whole factor and the technician's width limit.
#pragma once

#include "captura/imagen.hpp"
#include "base/error.hpp"
#include "plataforma/pantallas.hpp"

#include <cstdint>

namespace brinvel {

// Takes the first ancho×4 bytes of each whole row and turns blue, green, red,
// alpha into red, green, blue, alpha, reusing `destino`'s memory.
Resultado<void> imagen_de_captura(const VistaCaptura& v, ImagenRgba& destino);

// t = ceil(max(w, h) / lado_maximo); for t > 1 each t×t block becomes its
// mean colour (rounded down, alpha 255); partial blocks at the edges go.
ImagenRgba reducir_por_factor(ImagenRgba imagen, uint32_t lado_maximo);
uint32_t factor_de_reduccion(uint32_t ancho, uint32_t alto, uint32_t lado_maximo);

// Resamples to ancho × max(1, floor(ancho · H / W)) with a triangle filter.
Resultado<ImagenRgba> remuestrear_a_ancho(const ImagenRgba& imagen, uint32_t ancho);

}  // namespace brinvel
