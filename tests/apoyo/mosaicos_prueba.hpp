// Tiles for texture tests: each LADO_MOSAICO square of a picture in colours
// of its own (a different set per seed), as JPEG, ready to be decoded.
#pragma once

#include <gtest/gtest.h>

#include "captura/jpeg.hpp"
#include "captura/mosaicos.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace prueba {

// Tiles covering a w×h picture (multiples of LADO_MOSAICO), or only the one
// at `solo` when given.
inline std::vector<brinvel::Mosaico> mosaicos_de_prueba(uint32_t w, uint32_t h, int semilla,
                                                        std::optional<std::pair<uint32_t, uint32_t>> solo = {}) {
    using brinvel::LADO_MOSAICO;
    std::vector<brinvel::Mosaico> r;
    brinvel::CompresorJpeg c;
    for (uint32_t y = 0; y < h; y += LADO_MOSAICO)
        for (uint32_t x = 0; x < w; x += LADO_MOSAICO) {
            if (solo && *solo != std::pair{x, y}) continue;
            brinvel::ImagenRgba t(LADO_MOSAICO, LADO_MOSAICO);
            for (uint32_t j = 0; j < t.alto; ++j)
                for (uint32_t i = 0; i < t.ancho; ++i) {
                    uint8_t* p = t.pixel(i, j);
                    p[0] = uint8_t(x + i * 2 + semilla), p[1] = uint8_t(y + j * 3), p[2] = uint8_t(semilla * 40);
                    p[3] = 255;
                }
            auto j = c.comprimir(t.pixeles.data(), t.bytes_por_fila(), t.ancho, t.alto, 92);
            EXPECT_TRUE(j);
            if (j) r.push_back({x, y, *j});
        }
    return r;
}

}  // namespace prueba
