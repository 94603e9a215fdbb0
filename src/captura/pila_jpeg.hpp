// Many small pictures of one size encoded with one start of the encoder:
// stacked one under another as a single picture with a restart marker after
// each, so that each one's data starts on a byte with fresh DC predictions.
// Cut at the markers and put under the headers of a picture of that size
// without restart markers, each piece is the very file the picture alone
// gives.
#pragma once

#include "base/error.hpp"
#include "captura/jpeg.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brinvel {

// Whether pictures `alto` rows high can be stacked under these settings:
// each must fill whole MCU rows, since the encoder pads a picture's last MCU
// row from that picture's own last rows.
bool apilable(uint32_t alto, const AjustesJpeg& ajustes);

// Scratch memory kept between calls; one object per thread at a time.
class PilaJpeg {
public:
    // Encodes the ancho × alto RGBA pictures whose top-left pixels are at
    // `origenes` (rows `paso` bytes apart) into `jpegs`, one complete file
    // each, in order; `alto` must be apilable. A failure gives no file at all.
    Resultado<void> codificar(CompresorJpeg& compresor, std::span<const uint8_t* const> origenes, size_t paso,
                              uint32_t ancho, uint32_t alto, const AjustesJpeg& ajustes,
                              std::vector<std::vector<uint8_t>>& jpegs);

private:
    Resultado<void> una_pila(CompresorJpeg& compresor, std::span<const uint8_t* const> origenes, size_t paso,
                             uint32_t ancho, uint32_t alto, const AjustesJpeg& ajustes,
                             std::vector<std::vector<uint8_t>>& jpegs);

    std::vector<const uint8_t*> filas_;
    std::vector<std::span<const uint8_t>> intervalos_;
};

}  // namespace brinvel
