// PortAudio 19.6: set-up calls are not thread-safe, so every call outside the
// stream callbacks holds one process-wide mutex (a computer that helps and is
// helped at once runs two voice threads). Initialised once, on first use.
#include "plataforma/audio.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace brinvel {

namespace {

// Starting PortAudio probes every host API it was built with, and JACK's
// client library waits without limit for its metadata database, which
// another program can leave locked. The start runs on a thread of its own and
// is waited for this long; one that returns later serves the sessions after.
constexpr std::chrono::seconds LIMITE_ARRANQUE_AUDIO{8};

std::mutex& cerrojo_pa() {
    static std::mutex m;
    return m;
}

void alsa_callado(const char*, int, const char*, int, const char*, ...) {}
void jack_callado(const char*) {}

struct ArranquePa {
    std::mutex m;
    std::condition_variable listo;
    bool empezado = false;
    bool terminado = false;
    PaError error = paNoError;
    std::chrono::steady_clock::time_point limite;
};

// Never destroyed: a start that hangs keeps its thread until the process ends.
ArranquePa& arranque_pa() {
    static auto* a = new ArranquePa;
    return *a;
}

// ALSA and JACK print their probing chatter on standard error; silenced so
// the program's own lines stay readable.
void arrancar_pa() {
    pthread_setname_np(pthread_self(), "audio");
    snd_lib_error_set_handler(alsa_callado);
    jack_set_error_function(jack_callado);
    jack_set_info_function(jack_callado);
    PaError e = Pa_Initialize();
    auto& a = arranque_pa();
    std::lock_guard l(a.m);
    a.terminado = true;
    a.error = e;
    a.listo.notify_all();
}

// With the lock held. No other PortAudio call runs before the start has
// returned, so the start itself needs no lock.
Resultado<void> iniciar_pa() {
    auto& a = arranque_pa();
    std::unique_lock l(a.m);
    if (!a.empezado) {
        a.empezado = true;
        a.limite = std::chrono::steady_clock::now() + LIMITE_ARRANQUE_AUDIO;
        try {
            std::thread(arrancar_pa).detach();
        } catch (const std::system_error& e) {
            a.terminado = true;
            a.error = paInternalError;
            return Error("no se pudo arrancar el sistema de audio: " + std::string(e.what()));
        }
    }
    if (!a.listo.wait_until(l, a.limite, [&] { return a.terminado; }))
        return Error("el sistema de audio no respondió en " + std::to_string(LIMITE_ARRANQUE_AUDIO.count()) +
                     " s; puede que otro programa lo tenga bloqueado");
    if (a.error != paNoError) return Error(Pa_GetErrorText(a.error));
    return {};
}

Error error_pa(PaError e) { return Error(Pa_GetErrorText(e)); }

class FlujoPortAudio : public FlujoAudio {
public:
    FlujoPortAudio(DatosAudio datos, ErrorAudio error) : datos_(std::move(datos)), error_(std::move(error)) {}

    ~FlujoPortAudio() override {
        liberando_ = true;
        if (!flujo_) return;
        std::lock_guard l(cerrojo_pa());
        Pa_AbortStream(flujo_);
        Pa_CloseStream(flujo_);
    }

    static int llamada(const void* entrada, void* salida, unsigned long cuadros, const PaStreamCallbackTimeInfo*,
                       PaStreamCallbackFlags, void* yo) {
        auto* f = static_cast<FlujoPortAudio*>(yo);
        f->datos_(salida ? salida : const_cast<void*>(entrada), cuadros);
        return paContinue;
    }

    // A stream that ends without our release stopped by itself: told once.
    static void terminado(void* yo) {
        auto* f = static_cast<FlujoPortAudio*>(yo);
        if (!f->liberando_ && !f->informado_.exchange(true)) f->error_("el flujo de audio se detuvo");
    }

    PaStream* flujo_ = nullptr;

private:
    DatosAudio datos_;
    ErrorAudio error_;
    std::atomic<bool> liberando_{false};
    std::atomic<bool> informado_{false};
};

class AudioPortAudio : public CapaAudio {
public:
    Resultado<std::optional<DispositivoAudio>> salida_predeterminada() override { return predeterminado(true); }
    Resultado<std::optional<DispositivoAudio>> entrada_predeterminada() override { return predeterminado(false); }

    Resultado<ConfiguracionAudio> configuracion_salida(const DispositivoAudio& d) override {
        return configuracion(d, true);
    }
    Resultado<ConfiguracionAudio> configuracion_entrada(const DispositivoAudio& d) override {
        return configuracion(d, false);
    }

    Resultado<std::unique_ptr<FlujoAudio>> abrir_salida(const DispositivoAudio& d, ConfiguracionAudio c,
                                                        DatosAudio datos, ErrorAudio error) override {
        return abrir(d, c, true, std::move(datos), std::move(error));
    }
    Resultado<std::unique_ptr<FlujoAudio>> abrir_entrada(const DispositivoAudio& d, ConfiguracionAudio c,
                                                         DatosAudio datos, ErrorAudio error) override {
        return abrir(d, c, false, std::move(datos), std::move(error));
    }

private:
    Resultado<std::optional<DispositivoAudio>> predeterminado(bool salida) {
        std::lock_guard l(cerrojo_pa());
        if (auto r = iniciar_pa(); !r) return r.error();
        PaDeviceIndex i = salida ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
        if (i == paNoDevice) return std::optional<DispositivoAudio>();
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (!info) return std::optional<DispositivoAudio>();
        return std::optional(DispositivoAudio{i, info->name ? info->name : ""});
    }

    // PortAudio converts formats itself and does not tell a device's own:
    // stereo when the device has two channels, its default rate, 32-bit float.
    Resultado<ConfiguracionAudio> configuracion(const DispositivoAudio& d, bool salida) {
        std::lock_guard l(cerrojo_pa());
        if (auto r = iniciar_pa(); !r) return r.error();
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d.indice);
        if (!info) return Error("el dispositivo de audio ya no existe");
        int canales = salida ? info->maxOutputChannels : info->maxInputChannels;
        if (canales < 1) return Error("el dispositivo de audio no tiene canales");
        ConfiguracionAudio c;
        c.canales = canales >= 2 ? 2 : 1;
        c.tasa = static_cast<uint32_t>(info->defaultSampleRate);
        c.formato = FormatoMuestra::f32;
        return c;
    }

    Resultado<std::unique_ptr<FlujoAudio>> abrir(const DispositivoAudio& d, ConfiguracionAudio c, bool salida,
                                                 DatosAudio datos, ErrorAudio error) {
        PaSampleFormat formato;
        switch (c.formato) {
            case FormatoMuestra::i16:
                formato = paInt16;
                break;
            case FormatoMuestra::i32:
                formato = paInt32;
                break;
            case FormatoMuestra::f32:
                formato = paFloat32;
                break;
            default:
                return Error("formato de audio no soportado: " + std::string(nombre_formato(c.formato)));
        }
        auto f = std::make_unique<FlujoPortAudio>(std::move(datos), std::move(error));
        std::lock_guard l(cerrojo_pa());
        if (auto r = iniciar_pa(); !r) return r.error();
        const PaDeviceInfo* info = Pa_GetDeviceInfo(d.indice);
        if (!info) return Error("el dispositivo de audio ya no existe");
        PaStreamParameters p{};
        p.device = d.indice;
        p.channelCount = c.canales;
        p.sampleFormat = formato;
        p.suggestedLatency = salida ? info->defaultLowOutputLatency : info->defaultLowInputLatency;
        PaError e = Pa_OpenStream(&f->flujo_, salida ? nullptr : &p, salida ? &p : nullptr, c.tasa,
                                  paFramesPerBufferUnspecified, paNoFlag, &FlujoPortAudio::llamada, f.get());
        if (e != paNoError) {
            f->flujo_ = nullptr;
            return error_pa(e);
        }
        Pa_SetStreamFinishedCallback(f->flujo_, &FlujoPortAudio::terminado);
        if (e = Pa_StartStream(f->flujo_); e != paNoError) {
            Pa_CloseStream(f->flujo_);
            f->flujo_ = nullptr;
            return error_pa(e);
        }
        return std::unique_ptr<FlujoAudio>(std::move(f));
    }
};

}  // namespace

std::shared_ptr<CapaAudio> audio_portaudio() {
    static auto capa = std::make_shared<AudioPortAudio>();
    return capa;
}

}  // namespace brinvel
