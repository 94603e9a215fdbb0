// A PNG the program wrote (screenshot mode), read back as RGBA.
#pragma once

#include <stb_image.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace prueba {

struct ImagenPng {
    int ancho = 0, alto = 0;
    std::vector<uint8_t> px;
    // 0xRRGGBB of one pixel.
    uint32_t en(int x, int y) const {
        const uint8_t* p = &px[(static_cast<size_t>(y) * ancho + x) * 4];
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
};

inline std::optional<ImagenPng> leer_png(const std::filesystem::path& ruta) {
    ImagenPng i;
    int n = 0;
    unsigned char* px = stbi_load(ruta.c_str(), &i.ancho, &i.alto, &n, 4);
    if (!px) return std::nullopt;
    i.px.assign(px, px + static_cast<size_t>(i.ancho) * i.alto * 4);
    stbi_image_free(px);
    return i;
}

}  // namespace prueba
