#include "captura/transformar.hpp"

#include <stb_image_resize.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace brinvel {

namespace {

// B,G,R,A in memory is the 32-bit value 0xAARRGGBB: swap its red and blue
// bytes; `alfa` 0xFF000000 makes every pixel opaque.
void bgra_a_rgba(const uint8_t* origen, uint8_t* destino, uint32_t n, uint32_t alfa) {
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128i verde_alfa = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    const __m128i rojo_azul = _mm_set1_epi32(0x00FF00FF);
    const __m128i opaco = _mm_set1_epi32(static_cast<int>(alfa));
    for (; i + 4 <= n; i += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(origen + size_t{i} * 4));
        const __m128i rb = _mm_and_si128(p, rojo_azul);
        const __m128i girado = _mm_or_si128(_mm_srli_epi32(rb, 16), _mm_slli_epi32(rb, 16));
        const __m128i r = _mm_or_si128(_mm_or_si128(_mm_and_si128(p, verde_alfa), girado), opaco);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destino + size_t{i} * 4), r);
    }
#endif
    for (; i < n; ++i) {
        uint32_t p;
        std::memcpy(&p, origen + size_t{i} * 4, 4);
        p = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16) | alfa;
        std::memcpy(destino + size_t{i} * 4, &p, 4);
    }
}

}  // namespace

Resultado<void> imagen_de_captura(const VistaCaptura& v, ImagenRgba& destino) {
    const uint64_t bytes_fila = uint64_t{v.ancho} * 4;
    if (v.paso < bytes_fila || (v.paso == 0 && v.alto != 0)) return Error("los bytes capturados no forman una imagen");
    const uint64_t filas_enteras = v.paso == 0 ? 0 : v.bytes.size() / v.paso;
    if (filas_enteras < v.alto) return Error("los bytes capturados no forman una imagen");
    const auto total = bytes_de_imagen(v.ancho, v.alto);
    if (!total) return Error("los bytes capturados no forman una imagen");
    destino.ancho = v.ancho;
    destino.alto = v.alto;
    destino.pixeles.resize(*total);
    const uint32_t alfa = v.alfa_indefinido ? 0xFF000000u : 0;
    for (uint32_t y = 0; y < v.alto; ++y)
        bgra_a_rgba(v.bytes.data() + size_t{y} * v.paso, destino.fila(y), v.ancho, alfa);
    return {};
}

uint32_t factor_de_reduccion(uint32_t ancho, uint32_t alto, uint32_t lado_maximo) {
    if (lado_maximo == 0) return 1;
    const uint64_t lado = std::max(ancho, alto);
    return static_cast<uint32_t>(std::max<uint64_t>(1, (lado + lado_maximo - 1) / lado_maximo));
}

ImagenRgba reducir_por_factor(ImagenRgba img, uint32_t lado_maximo) {
    const uint32_t t = factor_de_reduccion(img.ancho, img.alto, lado_maximo);
    if (t <= 1) return img;
    ImagenRgba r(img.ancho / t, img.alto / t);
    std::vector<uint32_t> sumas(size_t{r.ancho} * 3);
    const uint32_t area = t * t;
    for (uint32_t oy = 0; oy < r.alto; ++oy) {
        std::fill(sumas.begin(), sumas.end(), 0);
        for (uint32_t j = 0; j < t; ++j) {
            const uint8_t* fila = img.fila(oy * t + j);
            for (uint32_t ox = 0; ox < r.ancho; ++ox) {
                const uint8_t* p = fila + size_t{ox} * t * 4;
                uint32_t* s = &sumas[size_t{ox} * 3];
                for (uint32_t i = 0; i < t; ++i, p += 4) {
                    s[0] += p[0];
                    s[1] += p[1];
                    s[2] += p[2];
                }
            }
        }
        uint8_t* salida = r.fila(oy);
        for (uint32_t ox = 0; ox < r.ancho; ++ox) {
            salida[ox * 4 + 0] = static_cast<uint8_t>(sumas[ox * 3 + 0] / area);
            salida[ox * 4 + 1] = static_cast<uint8_t>(sumas[ox * 3 + 1] / area);
            salida[ox * 4 + 2] = static_cast<uint8_t>(sumas[ox * 3 + 2] / area);
            salida[ox * 4 + 3] = 255;
        }
    }
    return r;
}

Resultado<ImagenRgba> remuestrear_a_ancho(const ImagenRgba& img, uint32_t ancho) {
    if (img.ancho == 0 || img.alto == 0 || ancho == 0) return Error("imagen vacía");
    if (img.ancho > INT_MAX / 4 || ancho > INT_MAX / 4) return Error("imagen demasiado ancha");
    const uint64_t alto = std::max<uint64_t>(1, uint64_t{ancho} * img.alto / img.ancho);
    if (alto > INT_MAX) return Error("imagen demasiado alta");
    ImagenRgba r;
    try {
        r = ImagenRgba(ancho, static_cast<uint32_t>(alto));
    } catch (const std::bad_alloc&) {
        return Error("sin memoria para remuestrear");
    }
    // All four channels alike, alpha included; edges repeat the border pixel.
    const int bien = stbir_resize_uint8_generic(
        img.pixeles.data(), static_cast<int>(img.ancho), static_cast<int>(img.alto), static_cast<int>(img.ancho * 4),
        r.pixeles.data(), static_cast<int>(r.ancho), static_cast<int>(r.alto), static_cast<int>(r.ancho * 4), 4,
        STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
    if (!bien) return Error("no se pudo remuestrear la imagen");
    return r;
}

}  // namespace brinvel
