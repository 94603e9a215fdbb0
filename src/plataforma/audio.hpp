// The sound devices the program needs from the system: the default output and
// input devices, their default stream configuration, and running streams that
// call back with interleaved samples. Real (PortAudio) and fake implementations.
#pragma once

#include "base/error.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

enum class FormatoMuestra {
    i8,
    i16,
    i24,
    i32,
    i64,
    u8,
    u16,
    u24,
    u32,
    u64,
    f32,
    f64,
    dsdu8,
    dsdu16,
    dsdu32,
};

// Short name: "i16", "u8", "f32", "dsdu32"…
std::string_view nombre_formato(FormatoMuestra f);

struct ConfiguracionAudio {
    uint16_t canales = 1;
    uint32_t tasa = 48'000;
    FormatoMuestra formato = FormatoMuestra::f32;
    bool operator==(const ConfiguracionAudio&) const = default;
};

struct DispositivoAudio {
    int indice = -1;
    std::string nombre;
};

// Called on the layer's own real-time thread with `cuadros` frames of
// interleaved samples in the stream's format: to read (input) or to fill (output).
using DatosAudio = std::function<void(void* muestras, size_t cuadros)>;
// A stream that stopped by itself, with the layer's description.
using ErrorAudio = std::function<void(const std::string&)>;

// A running stream; releasing it stops it, and no callback runs afterwards.
class FlujoAudio {
public:
    virtual ~FlujoAudio() = default;
};

class CapaAudio {
public:
    virtual ~CapaAudio() = default;
    // Nothing when the system has no such device; an error when the sound
    // system itself could not be reached.
    virtual Resultado<std::optional<DispositivoAudio>> salida_predeterminada() = 0;
    virtual Resultado<std::optional<DispositivoAudio>> entrada_predeterminada() = 0;
    virtual Resultado<ConfiguracionAudio> configuracion_salida(const DispositivoAudio& d) = 0;
    virtual Resultado<ConfiguracionAudio> configuracion_entrada(const DispositivoAudio& d) = 0;
    // Builds and starts a stream with the layer's default buffer size.
    virtual Resultado<std::unique_ptr<FlujoAudio>> abrir_salida(const DispositivoAudio& d, ConfiguracionAudio c,
                                                                DatosAudio datos, ErrorAudio error) = 0;
    virtual Resultado<std::unique_ptr<FlujoAudio>> abrir_entrada(const DispositivoAudio& d, ConfiguracionAudio c,
                                                                 DatosAudio datos, ErrorAudio error) = 0;
};

// The system's devices through PortAudio, started on first use with a time limit.
std::shared_ptr<CapaAudio> audio_portaudio();

}  // namespace brinvel
