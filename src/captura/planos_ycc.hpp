// Tile bands converted once into Y, Cb, Cr planes by libjpeg-turbo's own
// (SIMD) colour conversion and downsampling, so that each tile's encoder
// reads contiguous planes instead of converting RGBA rows a picture width apart.
#pragma once

#include "base/error.hpp"
#include "captura/imagen.hpp"
#include "captura/jpeg.hpp"

#include <cstdint>
#include <vector>

namespace brinvel {

// Rows of one band of tiles.
inline constexpr uint32_t FILAS_FRANJA = 64;

// The planes of a whole picture at one sampling, band after band.
class PlanosImagen {
public:
    // Room for an ancho × alto picture whose MCUs are `lado_mcu` pixels (16:
    // 4:2:0, 8: 4:4:4). Keeps its memory between pictures; throws
    // std::bad_alloc when there is none.
    void preparar(uint32_t ancho, uint32_t alto, uint32_t lado_mcu);

    // The planes from the pixel (x, y), x and y multiples of the MCU side.
    PlanosYcc desde(uint32_t x, uint32_t y) const;

    uint32_t ancho() const { return ancho_; }
    uint32_t alto() const { return alto_; }
    uint32_t lado_mcu() const { return lado_; }

private:
    friend class ConversorYcc;
    uint8_t* muestra(int plano, uint32_t x, uint32_t y);

    uint32_t ancho_ = 0;
    uint32_t alto_ = 0;
    uint32_t lado_ = 16;
    size_t paso_[3] = {};
    std::vector<uint8_t> datos_[3];
};

// One TurboJPEG handle; one object per thread at a time.
class ConversorYcc {
public:
    ConversorYcc();
    ~ConversorYcc();
    ConversorYcc(const ConversorYcc&) = delete;
    ConversorYcc& operator=(const ConversorYcc&) = delete;

    // Converts the columns [x0, x1) of the band starting at row y (x0 and y
    // multiples of 64, x1 a multiple of 64 or the picture's width) into
    // `planos`, prepared for this picture's size. Where the band ends at the
    // picture's right or bottom edge inside an MCU, it is padded to the MCU's
    // end as libjpeg pads: the last column of pixels before conversion, the
    // last row of each plane after it.
    Resultado<void> convertir(const ImagenRgba& imagen, uint32_t y, uint32_t x0, uint32_t x1, PlanosImagen& planos);

private:
    void* tj_ = nullptr;
    std::vector<uint8_t> relleno_;  // a band with its edge replicated
};

}  // namespace brinvel
