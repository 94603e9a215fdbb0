// JPEG coding of tiles through the libjpeg API (libjpeg-turbo). Each object
// keeps its codec state between pictures and belongs to one thread at a time.
#pragma once

#include "base/error.hpp"
#include "captura/imagen.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace brinvel {

// The longest side a JPEG file may have.
inline constexpr uint32_t LADO_MAXIMO_JPEG = 65500;

// How one picture is encoded.
struct AjustesJpeg {
    int calidad = 75;                // clamped to 1..100
    bool muestreo_completo = false;  // 4:4:4 below quality 90 too
    // MCUs between restart markers, written as DRI; 0 for none.
    uint16_t intervalo_reinicio = 0;
    // Only SOI, SOF0, SOS, the entropy-coded data and EOI: no JFIF header
    // and no tables, for data that goes under another picture's headers.
    bool sin_tablas = false;
};

// Baseline JFIF 1.02, density 1×1 without units, standard Huffman tables, no
// restart markers unless asked; 4:2:0 below quality 90, 4:4:4 from 90 up or
// with `muestreo_completo`. Alpha is ignored.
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
    Resultado<std::vector<uint8_t>> comprimir(const uint8_t* pixeles, size_t paso, uint32_t ancho, uint32_t alto,
                                              const AjustesJpeg& ajustes);
    // The same from rows anywhere in memory, one pointer per row of `ancho`
    // RGBA pixels. The file stays in this object until its next call.
    Resultado<std::span<const uint8_t>> comprimir_filas(std::span<const uint8_t* const> filas, uint32_t ancho,
                                                        const AjustesJpeg& ajustes);

    struct Interior;

private:
    Resultado<void> comprimir_desde(const uint8_t* pixeles, size_t paso, const uint8_t* const* filas, uint32_t ancho,
                                    uint32_t alto, const AjustesJpeg& ajustes);

    std::unique_ptr<Interior> in_;
};

// The side of an MCU in pixels under these settings (8 at 4:4:4, 16 at 4:2:0).
uint32_t lado_mcu(const AjustesJpeg& ajustes);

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
