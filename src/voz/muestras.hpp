// The voice's device side: the playback queue, the state of the two device
// streams, and their callbacks, which convert between a device's rate,
// channels and sample format and the internal voice format (mono, signed
// 16-bit, 16,000 samples per second).
#pragma once

#include "asincronia/cola.hpp"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

namespace brinvel {

inline constexpr uint32_t TASA_VOZ = 16'000;

// One session's playback queue: `recibir_voz` appends, the speakers take.
struct Reproduccion {
    std::mutex cerrojo;
    std::deque<int16_t> muestras;
};
using ColaReproduccion = std::shared_ptr<Reproduccion>;

using BloqueVoz = std::vector<int16_t>;

// One microphone callback's samples, with the closing flag of the stream that
// took them: what a closed stream left in the queue is dropped, never sent.
struct BloqueMicrofono {
    BloqueVoz muestras;
    std::shared_ptr<const std::atomic<bool>> cerrado;  // none: never closed
    bool descartado() const { return cerrado && cerrado->load(); }
};

struct EntradaMicrofono {
    std::shared_ptr<std::atomic<uint32_t>> nivel;
    EmisorCola<BloqueMicrofono> envio;
    std::shared_ptr<const std::atomic<bool>> cerrado;
    size_t canales = 1;
    float acumulado = 0.0f;
    uint32_t cuenta = 0;
    float fase = 0.0f;
    float paso = 1.0f;
};

struct SalidaBocinas {
    ColaReproduccion cola;
    size_t canales = 1;
    float fase = 0.0f;
    float paso = 1.0f;
    float actual = 0.0f;
};

// 16,000 ÷ the device rate, in 32-bit float.
inline float paso_de(uint32_t tasa) { return 16'000.0f / static_cast<float>(tasa); }

namespace muestra {

// A device sample as a float of −1 to 1.
inline float a_flotante(int16_t s) { return static_cast<float>(s) * 0x1p-15f; }
inline float a_flotante(int32_t s) { return static_cast<float>(s) * 0x1p-31f; }
inline float a_flotante(uint16_t s) { return static_cast<float>(static_cast<int32_t>(s) - 32768) * 0x1p-15f; }
inline float a_flotante(float s) { return s; }
inline float a_flotante(double s) { return static_cast<float>(s); }

// The held value as a device sample.
template <class S>
S desde_flotante(float v);

template <>
inline int16_t desde_flotante<int16_t>(float v) {
    if (std::isnan(v)) return 0;
    float x = std::fmin(std::fmax(v * 32768.0f, -32768.0f), 32767.0f);
    return static_cast<int16_t>(x);
}
template <>
inline int32_t desde_flotante<int32_t>(float v) {
    if (std::isnan(v)) return 0;
    double x = static_cast<double>(v) * 2147483648.0;
    if (x >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}
template <>
inline uint16_t desde_flotante<uint16_t>(float v) {
    return static_cast<uint16_t>(static_cast<uint16_t>(desde_flotante<int16_t>(v)) ^ 0x8000u);
}
template <>
inline float desde_flotante<float>(float v) {
    return v;
}
template <>
inline double desde_flotante<double>(float v) {
    return static_cast<double>(v);
}

// v × 32767 truncated toward zero, saturated, NaN giving 0.
inline int16_t a_voz(float v) {
    if (std::isnan(v)) return 0;
    float x = v * 32767.0f;
    if (x >= 32767.0f) return 32767;
    if (x <= -32768.0f) return -32768;
    return static_cast<int16_t>(x);
}

}  // namespace muestra

// One microphone callback: `n` interleaved samples (the last frame may be short).
template <class S>
void captar_microfono(EntradaMicrofono& e, const S* datos, size_t n) {
    const size_t c = e.canales ? e.canales : 1;
    BloqueVoz bloque;
    bloque.reserve(n / c / 2 + 1);
    float pico = 0.0f;
    for (size_t i = 0; i < n; i += c) {
        size_t fin = i + c < n ? i + c : n;
        float suma = 0.0f;
        for (size_t j = i; j < fin; ++j) suma += muestra::a_flotante(datos[j]);
        e.acumulado += suma / static_cast<float>(c);
        e.cuenta += 1;
        e.fase += e.paso;
        if (e.fase >= 1.0f) {
            e.fase -= 1.0f;
            float v = e.acumulado / static_cast<float>(e.cuenta);
            if (!std::isnan(v)) {
                v = std::fmin(std::fmax(v, -1.0f), 1.0f);
                pico = std::fmax(pico, std::fabs(v));
            }
            bloque.push_back(muestra::a_voz(v));
            e.acumulado = 0.0f;
            e.cuenta = 0;
        }
    }
    float nivel = pico * 100.0f;
    e.nivel->store(nivel >= 4294967295.0f ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(nivel));
    e.envio.enviar(BloqueMicrofono{std::move(bloque), e.cerrado});  // a closed queue loses it
}

// One speaker callback: fills all `n` interleaved samples of `datos`.
template <class S>
void llenar_bocinas(SalidaBocinas& s, S* datos, size_t n) {
    const size_t c = s.canales ? s.canales : 1;
    std::lock_guard l(s.cola->cerrojo);
    auto& cola = s.cola->muestras;
    for (size_t i = 0; i < n; i += c) {
        s.fase += s.paso;
        while (s.fase >= 1.0f) {
            s.fase -= 1.0f;
            if (cola.empty()) {
                s.actual = 0.0f;
            } else {
                s.actual = static_cast<float>(cola.front()) * 0x1p-15f;
                cola.pop_front();
            }
        }
        S valor = muestra::desde_flotante<S>(s.actual);
        size_t fin = i + c < n ? i + c : n;
        for (size_t j = i; j < fin; ++j) datos[j] = valor;
    }
}

}  // namespace brinvel
