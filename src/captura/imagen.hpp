// A picture in memory: rows top to bottom without gaps, 4 bytes per pixel in
// the order red, green, blue, alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace brinvel {

// Bytes of a w×h RGBA picture; absent when the count does not fit in memory
// addresses (two u32 sides times 4 can exceed 64 bits).
inline std::optional<size_t> bytes_de_imagen(uint64_t ancho, uint64_t alto) {
    if (ancho != 0 && alto > UINT64_MAX / 4 / ancho) return std::nullopt;
    const uint64_t n = ancho * alto * 4;
    if (n > SIZE_MAX) return std::nullopt;
    return static_cast<size_t>(n);
}

struct ImagenRgba {
    uint32_t ancho = 0;
    uint32_t alto = 0;
    std::vector<uint8_t> pixeles;  // ancho × alto × 4 bytes

    ImagenRgba() = default;
    // All bytes 0. Throws std::bad_alloc when the size cannot be held.
    ImagenRgba(uint32_t w, uint32_t h) : ancho(w), alto(h) {
        const auto n = bytes_de_imagen(w, h);
        if (!n) throw std::bad_alloc();
        pixeles.assign(*n, 0);
    }

    size_t bytes_por_fila() const { return size_t{ancho} * 4; }
    uint8_t* fila(uint32_t y) { return pixeles.data() + size_t{y} * bytes_por_fila(); }
    const uint8_t* fila(uint32_t y) const { return pixeles.data() + size_t{y} * bytes_por_fila(); }
    uint8_t* pixel(uint32_t x, uint32_t y) { return fila(y) + size_t{x} * 4; }
    const uint8_t* pixel(uint32_t x, uint32_t y) const { return fila(y) + size_t{x} * 4; }

    bool operator==(const ImagenRgba&) const = default;
};

// The technician's copy of the remote picture, shared between the screen
// receiver and the assistant's screenshot, each holding the lock throughout.
struct Lienzo {
    std::mutex cerrojo;
    std::optional<ImagenRgba> imagen;
};

}  // namespace brinvel
