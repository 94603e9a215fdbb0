// From captured pixels to the picture that is sent: byte order, reduction by
// a whole factor, the technician's width limit and an exact size.
#pragma once

#include "base/error.hpp"
#include "captura/imagen.hpp"
#include "captura/trabajadores.hpp"
#include "plataforma/pantallas.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace brinvel {

// Takes the first ancho×4 bytes of each whole row and turns blue, green, red,
// alpha into red, green, blue, alpha, reusing `destino`'s memory.
Resultado<void> imagen_de_captura(const VistaCaptura& v, ImagenRgba& destino);

// t = ceil(max(w, h) / lado_maximo); for t > 1 each t×t block becomes its
// mean colour (rounded down, alpha 255); partial blocks at the edges go.
ImagenRgba reducir_por_factor(ImagenRgba imagen, uint32_t lado_maximo);
uint32_t factor_de_reduccion(uint32_t ancho, uint32_t alto, uint32_t lado_maximo);

// The triangle filter along one axis of `origen` pixels shrunk (or grown) to
// `destino`: output index i takes the source indices primero[i] …
// primero[i] + cuantos[i] − 1 with the weights pesos[desde[i] …], which sum
// to 1. Source indices are clamped to the picture, never repeated.
struct PesosEje {
    std::vector<uint32_t> primero;
    std::vector<uint32_t> cuantos;
    std::vector<size_t> desde;
    std::vector<float> pesos;
};
PesosEje pesos_triangulo(uint32_t origen, uint32_t destino);

// The box-average reduction to exactly ancho × alto (each at least 1): every
// target pixel is the mean of the source area it covers, partly covered
// pixels weighted by the part. Alpha is averaged like the colours.
ImagenRgba reducir_promediando(const ImagenRgba& imagen, uint32_t ancho, uint32_t alto);

// The size that fits `ancho` × `alto` into a caja_ancho × caja_alto box
// keeping the aspect: factor min(caja_ancho / ancho, caja_alto / alto) in
// double, each side rounded half away from zero, at least 1.
std::pair<uint32_t, uint32_t> tamano_en_caja(uint32_t ancho, uint32_t alto, uint32_t caja_ancho, uint32_t caja_alto);

// The size a width limit gives: ancho × max(1, floor(ancho · H / W)).
uint32_t alto_para_ancho(const ImagenRgba& imagen, uint32_t ancho);

// Resamples to ancho × alto_para_ancho with the triangle filter (a picture
// no wider than `ancho` comes back as it is), vertical
// pass first (keeping fractions), then horizontal (rounded, clamped). With a
// group the output rows are cut into `hilos` chunks run on its threads.
Resultado<ImagenRgba> remuestrear_a_ancho(const ImagenRgba& imagen, uint32_t ancho);
Resultado<ImagenRgba> remuestrear_a_ancho(const ImagenRgba& imagen, uint32_t ancho, GrupoTrabajadores& grupo,
                                          size_t hilos);

// The same filter to exactly ancho × alto, each axis on its own (a picture
// already of that size comes back as it is).
Resultado<ImagenRgba> remuestrear(const ImagenRgba& imagen, uint32_t ancho, uint32_t alto);
Resultado<ImagenRgba> remuestrear(const ImagenRgba& imagen, uint32_t ancho, uint32_t alto, GrupoTrabajadores& grupo,
                                  size_t hilos);

}  // namespace brinvel
