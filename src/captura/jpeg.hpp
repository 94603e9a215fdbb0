// JPEG coding of tiles through the libjpeg API (libjpeg-turbo). Each object
// keeps its codec state between pictures and belongs to one thread at a time.
#pragma once

#include "captura/imagen.hpp"
#include "base/error.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace brinvel {

// Baseline JFIF 1.02, density 1×1 without units, standard Huffman tables, no
// restart markers; quality clamped to 1..100; 4:2:0 below quality 90, 4:4:4
// from 90 up or with `muestreo_completo`. Alpha is ignored.
class CompresorJpeg {
public:
    CompresorJpeg();
    ~CompresorJpeg();
    CompresorJpeg(const CompresorJpeg&) = delete;
    CompresorJpeg& operator=(const CompresorJpeg&) = delete;

    // `pixeles` holds `alto` rows of `ancho` RGBA pixels, each row starting
    // `paso` bytes after the previous one.
    Resultado<std::vector<uint8_t>> comprimir(const uint8_t* pixeles, size_t paso, uint32_t ancho, uint32_t alto,
                                              int calidad, bool muestreo_completo = false);

    struct Interior;

private:
    std::unique_ptr<Interior> in_;
};

class DescompresorJpeg {
public:
    DescompresorJpeg();
    ~DescompresorJpeg();
    DescompresorJpeg(const DescompresorJpeg&) = delete;
    DescompresorJpeg& operator=(const DescompresorJpeg&) = delete;

    // Reads the header first and refuses a picture with a side above
    // `lado_maximo` before anything is allocated for it.
    Resultado<ImagenRgba> descomprimir(std::span<const uint8_t> jpeg, uint32_t lado_maximo);

    // The width and height from the header alone.
    Resultado<std::pair<uint32_t, uint32_t>> leer_tamano(std::span<const uint8_t> jpeg);

    // The same into `destino` (rows without gaps); a picture that does not
    // fit there is refused. Gives the picture's width and height.
    Resultado<std::pair<uint32_t, uint32_t>> descomprimir_en(std::span<const uint8_t> jpeg, uint32_t lado_maximo,
                                                             std::span<uint8_t> destino);

    struct Interior;

private:
    Resultado<void> decodificar(std::span<const uint8_t> jpeg, uint32_t lado_maximo);

    std::unique_ptr<Interior> in_;
};

}  // namespace brinvel
