// One baseline JPEG encoded in horizontal strips on kept workers. Each strip
// is one restart interval: its entropy-coded data starts with fresh DC
// predictions, so the strips' data, joined with RSTn markers under the first
// strip's headers, decode as one picture equal to a single-stream encode.
#pragma once

#include "base/error.hpp"
#include "captura/jpeg.hpp"
#include "captura/trabajadores.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace brinvel {

// Picture area per strip below which another strip does not pay for its
// headers and the codec's start.
inline constexpr size_t PIXELES_MINIMOS_FRANJA = size_t{1} << 15;
// Strips per thread: threads take them one after another, so a thread the
// system holds back delays the picture by a short strip at most.
inline constexpr size_t FRANJAS_POR_HILO = 4;

// The strips an ancho × alto picture is cut into on `hilos` threads: one
// (a single stream) for small pictures.
size_t franjas_para(uint32_t ancho, uint32_t alto, size_t hilos);

// Encodes in up to `franjas` strips of whole MCU rows on `hilos` threads of
// `grupo`. Fewer strips when the picture has fewer MCU rows, or
// when one strip would hold more MCUs than DRI can count. A single strip is
// the plain file of `CompresorJpeg`, without restart markers. The settings'
// restart interval and table choice are the strips' own and ignored here.
Resultado<std::vector<uint8_t>> comprimir_en_franjas(const uint8_t* pixeles, size_t paso, uint32_t ancho, uint32_t alto,
                                                     const AjustesJpeg& ajustes, size_t franjas,
                                                     GrupoTrabajadores& grupo, size_t hilos);

}  // namespace brinvel
