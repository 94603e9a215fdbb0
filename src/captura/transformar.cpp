#include "captura/transformar.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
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

PesosEje pesos_triangulo(uint32_t origen, uint32_t destino) {
    PesosEje p;
    if (origen == 0 || destino == 0) return p;
    p.primero.resize(destino);
    p.cuantos.resize(destino);
    p.desde.resize(destino);
    const double r = double(origen) / double(destino);
    const double s = std::max(r, 1.0);
    std::vector<double> w;
    for (uint32_t i = 0; i < destino; ++i) {
        const double m = (i + 0.5) * r;
        const double centro = m - 0.5;
        int64_t desde = static_cast<int64_t>(std::floor(m - s));
        int64_t hasta = static_cast<int64_t>(std::ceil(m + s));
        desde = std::clamp<int64_t>(desde, 0, int64_t{origen} - 1);
        hasta = std::clamp<int64_t>(hasta, desde + 1, int64_t{origen});
        w.clear();
        double suma = 0;
        for (int64_t j = desde; j < hasta; ++j) {
            w.push_back(std::max(0.0, 1.0 - std::abs(double(j) - centro) / s));
            suma += w.back();
        }
        // Taps of weight 0 at either end cost work and add nothing.
        size_t a = 0, b = w.size();
        while (b - a > 1 && w[a] == 0) ++a;
        while (b - a > 1 && w[b - 1] == 0) --b;
        if (suma <= 0) {  // cannot happen for a centre inside the picture; keep one tap
            suma = 1;
            w[a] = 1;
            b = a + 1;
        }
        p.primero[i] = static_cast<uint32_t>(desde + static_cast<int64_t>(a));
        p.cuantos[i] = static_cast<uint32_t>(b - a);
        p.desde[i] = p.pesos.size();
        for (size_t k = a; k < b; ++k) p.pesos.push_back(static_cast<float>(w[k] / suma));
    }
    return p;
}

uint32_t alto_para_ancho(const ImagenRgba& img, uint32_t ancho) {
    if (img.ancho == 0) return 1;
    return static_cast<uint32_t>(std::clamp<uint64_t>(uint64_t{ancho} * img.alto / img.ancho, 1, UINT32_MAX));
}

namespace {

// Blocks of output rows per thread in a shared-out resample.
constexpr size_t BLOQUES_POR_HILO = 4;

// One output row of the vertical pass: `n` floats, the weighted sum of the
// source rows' bytes.
void pasada_vertical_simple(const ImagenRgba& img, const PesosEje& pv, uint32_t y, float* salida) {
    const size_t n = img.bytes_por_fila();
    const uint32_t primero = pv.primero[y];
    const uint32_t cuantos = pv.cuantos[y];
    const float* w = pv.pesos.data() + pv.desde[y];
    size_t k = 0;
#if defined(__SSE2__)
    const __m128i cero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
        __m128 a0 = _mm_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (uint32_t t = 0; t < cuantos; ++t) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(img.fila(primero + t) + k));
            const __m128i lo = _mm_unpacklo_epi8(b, cero);
            const __m128i hi = _mm_unpackhi_epi8(b, cero);
            const __m128 peso = _mm_set1_ps(w[t]);
            a0 = _mm_add_ps(a0, _mm_mul_ps(peso, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, cero))));
            a1 = _mm_add_ps(a1, _mm_mul_ps(peso, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, cero))));
            a2 = _mm_add_ps(a2, _mm_mul_ps(peso, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, cero))));
            a3 = _mm_add_ps(a3, _mm_mul_ps(peso, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, cero))));
        }
        _mm_storeu_ps(salida + k, a0);
        _mm_storeu_ps(salida + k + 4, a1);
        _mm_storeu_ps(salida + k + 8, a2);
        _mm_storeu_ps(salida + k + 12, a3);
    }
#endif
    for (; k < n; ++k) {
        float a = 0;
        for (uint32_t t = 0; t < cuantos; ++t) a += w[t] * img.fila(primero + t)[k];
        salida[k] = a;
    }
}

#if defined(__x86_64__)
// The same with 8 lanes and fused multiply-add, for processors that have them.
// Multiply-add rounds once instead of twice: results may differ from the
// plain pass in the last bit of a fraction, never in a rounded byte that
// matters for the picture.
__attribute__((target("avx2,fma"))) void pasada_vertical_avx2(const ImagenRgba& img, const PesosEje& pv, uint32_t y,
                                                              float* salida) {
    const size_t n = img.bytes_por_fila();
    const uint32_t primero = pv.primero[y];
    const uint32_t cuantos = pv.cuantos[y];
    const float* w = pv.pesos.data() + pv.desde[y];
    size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (uint32_t t = 0; t < cuantos; ++t) {
            const uint8_t* f = img.fila(primero + t) + k;
            const __m256 peso = _mm256_set1_ps(w[t]);
            const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
            const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + 16));
            a0 = _mm256_fmadd_ps(peso, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b0)), a0);
            a1 = _mm256_fmadd_ps(peso, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(b0, b0))), a1);
            a2 = _mm256_fmadd_ps(peso, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b1)), a2);
            a3 = _mm256_fmadd_ps(peso, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(b1, b1))), a3);
        }
        _mm256_storeu_ps(salida + k, a0);
        _mm256_storeu_ps(salida + k + 8, a1);
        _mm256_storeu_ps(salida + k + 16, a2);
        _mm256_storeu_ps(salida + k + 24, a3);
    }
    for (; k < n; ++k) {
        float a = 0;
        for (uint32_t t = 0; t < cuantos; ++t) a += w[t] * img.fila(primero + t)[k];
        salida[k] = a;
    }
}
#endif

using PasadaVertical = void (*)(const ImagenRgba&, const PesosEje&, uint32_t, float*);

PasadaVertical elegir_pasada_vertical() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return pasada_vertical_avx2;
#endif
    return pasada_vertical_simple;
}

// One output row of the horizontal pass: each channel rounded to the nearest
// integer and clamped to 0..255. `pesos4` holds every weight four times, one
// per channel, in the order of the axis' weights.
void pasada_horizontal_simple(const float* fila, const PesosEje& ph, const float* pesos4, uint8_t* salida) {
    const size_t n = ph.primero.size();
    for (size_t x = 0; x < n; ++x) {
        const float* p = fila + size_t{ph.primero[x]} * 4;
        const uint32_t cuantos = ph.cuantos[x];
#if defined(__SSE2__)
        __m128 a = _mm_setzero_ps();
        for (uint32_t t = 0; t < cuantos; ++t, pesos4 += 4)
            a = _mm_add_ps(a, _mm_mul_ps(_mm_loadu_ps(pesos4), _mm_loadu_ps(p + t * 4)));
        // Half up, then truncation of a value made non-negative.
        a = _mm_max_ps(_mm_add_ps(a, _mm_set1_ps(0.5f)), _mm_setzero_ps());
        const __m128i e = _mm_cvttps_epi32(a);
        const int v = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(e, e), _mm_setzero_si128()));
        std::memcpy(salida + x * 4, &v, 4);
#else
        for (int c = 0; c < 4; ++c) {
            float a = 0;
            for (uint32_t t = 0; t < cuantos; ++t) a += pesos4[t * 4] * p[t * 4 + c];
            salida[x * 4 + c] = static_cast<uint8_t>(std::clamp(std::floor(a + 0.5f), 0.0f, 255.0f));
        }
        pesos4 += size_t{cuantos} * 4;
#endif
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) void pasada_horizontal_avx2(const float* fila, const PesosEje& ph,
                                                                const float* pesos4, uint8_t* salida) {
    const size_t n = ph.primero.size();
    for (size_t x = 0; x < n; ++x) {
        const float* p = fila + size_t{ph.primero[x]} * 4;
        const uint32_t cuantos = ph.cuantos[x];
        __m128 a = _mm_setzero_ps();
        for (uint32_t t = 0; t < cuantos; ++t, pesos4 += 4, p += 4)
            a = _mm_fmadd_ps(_mm_loadu_ps(pesos4), _mm_loadu_ps(p), a);
        a = _mm_max_ps(_mm_add_ps(a, _mm_set1_ps(0.5f)), _mm_setzero_ps());
        const __m128i e = _mm_cvttps_epi32(a);
        const int v = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(e, e), _mm_setzero_si128()));
        std::memcpy(salida + x * 4, &v, 4);
    }
}
#endif

using PasadaHorizontal = void (*)(const float*, const PesosEje&, const float*, uint8_t*);

PasadaHorizontal elegir_pasada_horizontal() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return pasada_horizontal_avx2;
#endif
    return pasada_horizontal_simple;
}

Resultado<ImagenRgba> remuestrear_tamano(const ImagenRgba& img, uint32_t ancho, uint32_t alto, GrupoTrabajadores* grupo,
                                         size_t hilos) {
    if (img.ancho == 0 || img.alto == 0 || ancho == 0 || alto == 0) return Error("imagen vacía");
    if (img.ancho == ancho && img.alto == alto) return img;
    ImagenRgba r;
    PesosEje pv, ph;
    std::vector<float> pesos4;
    try {
        r = ImagenRgba(ancho, alto);
        pv = pesos_triangulo(img.alto, alto);
        ph = pesos_triangulo(img.ancho, ancho);
        pesos4.reserve(ph.pesos.size() * 4);
        for (const float w : ph.pesos) pesos4.insert(pesos4.end(), 4, w);
    } catch (const std::bad_alloc&) {
        return Error("sin memoria para remuestrear");
    }
    const size_t lotes = std::clamp<size_t>(std::min<size_t>(hilos, alto), 1, MAXIMO_HILOS_TRABAJO);
    // Each thread takes the next block of rows not yet taken, several blocks
    // per thread, so one the system holds back leaves its share to the others.
    const size_t bloques = std::min<size_t>(alto, lotes * BLOQUES_POR_HILO);
    const size_t filas_bloque = (alto + bloques - 1) / bloques;
    std::atomic<size_t> siguiente{0};
    static const PasadaVertical pasada_vertical = elegir_pasada_vertical();
    static const PasadaHorizontal pasada_horizontal = elegir_pasada_horizontal();
    const std::function<void(size_t)> trabajo = [&](size_t) {
        std::vector<float> fila(img.bytes_por_fila());
        for (size_t b = siguiente++; b * filas_bloque < alto; b = siguiente++) {
            const size_t fin = std::min<size_t>(alto, (b + 1) * filas_bloque);
            for (size_t y = b * filas_bloque; y < fin; ++y) {
                pasada_vertical(img, pv, static_cast<uint32_t>(y), fila.data());
                pasada_horizontal(fila.data(), ph, pesos4.data(), r.fila(static_cast<uint32_t>(y)));
            }
        }
    };
    if (grupo) {
        if (auto e = grupo->ejecutar(lotes, trabajo); !e)
            return std::move(e).error().contexto("no se pudo remuestrear la imagen");
    } else {
        try {
            for (size_t i = 0; i < lotes; ++i) trabajo(i);
        } catch (const std::bad_alloc&) {
            return Error("sin memoria para remuestrear");
        }
    }
    return r;
}

Resultado<ImagenRgba> remuestrear_ancho(const ImagenRgba& img, uint32_t ancho, GrupoTrabajadores* grupo, size_t hilos) {
    if (img.ancho == 0 || img.alto == 0 || ancho == 0) return Error("imagen vacía");
    if (img.ancho <= ancho) return img;  // already narrow enough
    return remuestrear_tamano(img, ancho, alto_para_ancho(img, ancho), grupo, hilos);
}

}  // namespace

Resultado<ImagenRgba> remuestrear_a_ancho(const ImagenRgba& img, uint32_t ancho) {
    return remuestrear_ancho(img, ancho, nullptr, 1);
}

Resultado<ImagenRgba> remuestrear_a_ancho(const ImagenRgba& img, uint32_t ancho, GrupoTrabajadores& grupo,
                                          size_t hilos) {
    return remuestrear_ancho(img, ancho, &grupo, hilos);
}

Resultado<ImagenRgba> remuestrear(const ImagenRgba& img, uint32_t ancho, uint32_t alto) {
    return remuestrear_tamano(img, ancho, alto, nullptr, 1);
}

Resultado<ImagenRgba> remuestrear(const ImagenRgba& img, uint32_t ancho, uint32_t alto, GrupoTrabajadores& grupo,
                                  size_t hilos) {
    return remuestrear_tamano(img, ancho, alto, &grupo, hilos);
}

}  // namespace brinvel

namespace brinvel {

namespace {

struct PesoArea {
    uint32_t origen;
    double peso;
};

// For each of `destino` cells, the source cells it covers and their shares
// (summing to 1).
std::vector<std::vector<PesoArea>> pesos_area(uint32_t origen, uint32_t destino) {
    std::vector<std::vector<PesoArea>> r(destino);
    const double paso = static_cast<double>(origen) / destino;
    for (uint32_t i = 0; i < destino; ++i) {
        const double a = i * paso, b = (i + 1) * paso;
        const auto desde = static_cast<uint32_t>(std::floor(a));
        const auto hasta = std::min(origen, static_cast<uint32_t>(std::ceil(b)));
        for (uint32_t j = desde; j < hasta; ++j) {
            double w = std::min(b, j + 1.0) - std::max(a, static_cast<double>(j));
            if (w > 0) r[i].push_back({j, w / paso});
        }
    }
    return r;
}

}  // namespace

ImagenRgba reducir_promediando(const ImagenRgba& imagen, uint32_t ancho, uint32_t alto) {
    ancho = std::max(ancho, 1u);
    alto = std::max(alto, 1u);
    ImagenRgba r(ancho, alto);
    if (imagen.ancho == 0 || imagen.alto == 0) return r;
    const auto px = pesos_area(imagen.ancho, ancho);
    const auto py = pesos_area(imagen.alto, alto);
    // Rows first into fractions, then columns.
    std::vector<double> filas(size_t{imagen.alto} * ancho * 4, 0.0);
    for (uint32_t y = 0; y < imagen.alto; ++y) {
        const uint8_t* f = imagen.fila(y);
        double* d = filas.data() + size_t{y} * ancho * 4;
        for (uint32_t x = 0; x < ancho; ++x)
            for (const PesoArea& p : px[x])
                for (int c = 0; c < 4; ++c) d[x * 4 + c] += p.peso * f[size_t{p.origen} * 4 + c];
    }
    std::vector<double> acumulado(size_t{ancho} * 4);
    for (uint32_t y = 0; y < alto; ++y) {
        std::fill(acumulado.begin(), acumulado.end(), 0.0);
        for (const PesoArea& p : py[y]) {
            const double* s = filas.data() + size_t{p.origen} * ancho * 4;
            for (size_t k = 0; k < acumulado.size(); ++k) acumulado[k] += p.peso * s[k];
        }
        uint8_t* o = r.fila(y);
        for (size_t k = 0; k < acumulado.size(); ++k)
            o[k] = static_cast<uint8_t>(std::clamp(std::lround(acumulado[k]), 0L, 255L));
    }
    return r;
}

std::pair<uint32_t, uint32_t> tamano_en_caja(uint32_t ancho, uint32_t alto, uint32_t caja_ancho, uint32_t caja_alto) {
    if (ancho == 0 || alto == 0) return {1, 1};
    const double f = std::min(static_cast<double>(caja_ancho) / ancho, static_cast<double>(caja_alto) / alto);
    auto lado = [f](uint32_t v) { return static_cast<uint32_t>(std::max(1L, std::lround(v * f))); };
    return {lado(ancho), lado(alto)};
}

}  // namespace brinvel
