// Voice through PortAudio on a fake ALSA device: the technician's microphone
// reads a 440 Hz tone from a file, the datagrams cross a fake connection, and
// the helped computer's speakers write into a pipe the test reads. Its own
// program, because ALSA reads its configuration once per process.
#include "voz/voz.hpp"

#include "apoyo/esperar.hpp"
#include "apoyo/nodo_apoyo.hpp"
#include "dobles/nodo_falso.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

using namespace brinvel;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr double PI = 3.14159265358979323846;
constexpr int TASA = 48'000;
constexpr int16_t AMPLITUD = 16'384;

// Passes every call on; without speakers when `sin_salida`.
class CapaEnvuelta : public CapaAudio {
public:
    CapaEnvuelta(std::shared_ptr<CapaAudio> real, bool sin_salida) : real_(std::move(real)), sin_salida_(sin_salida) {}
    Resultado<std::optional<DispositivoAudio>> salida_predeterminada() override {
        if (sin_salida_) return std::optional<DispositivoAudio>();
        return real_->salida_predeterminada();
    }
    Resultado<std::optional<DispositivoAudio>> entrada_predeterminada() override {
        return real_->entrada_predeterminada();
    }
    Resultado<ConfiguracionAudio> configuracion_salida(const DispositivoAudio& d) override {
        return real_->configuracion_salida(d);
    }
    Resultado<ConfiguracionAudio> configuracion_entrada(const DispositivoAudio& d) override {
        return real_->configuracion_entrada(d);
    }
    Resultado<std::unique_ptr<FlujoAudio>> abrir_salida(const DispositivoAudio& d, ConfiguracionAudio c, DatosAudio f,
                                                        ErrorAudio e) override {
        return real_->abrir_salida(d, c, std::move(f), std::move(e));
    }
    Resultado<std::unique_ptr<FlujoAudio>> abrir_entrada(const DispositivoAudio& d, ConfiguracionAudio c, DatosAudio f,
                                                         ErrorAudio e) override {
        return real_->abrir_entrada(d, c, std::move(f), std::move(e));
    }

private:
    std::shared_ptr<CapaAudio> real_;
    bool sin_salida_;
};

struct Tono {
    size_t cuadros = 0;            // frames of the left channel inside loud runs
    std::vector<size_t> periodos;  // frames between rising zero crossings inside them
    int pico = 0;
};

// The left channel's runs where the signal is not silent (gaps of a few
// frames near zero crossings belong to the run), taken in as it comes.
class Analizador {
public:
    void agregar(std::span<const int16_t> estereo) {
        for (size_t k = 0; k + 1 < estereo.size(); k += 2, ++i_) {
            int16_t x = estereo[k];
            if (std::abs(x) > 2000) {
                ultimo_fuerte_ = i_;
                en_corrida_ = true;
            } else if (en_corrida_ && i_ - ultimo_fuerte_ > 60) {
                en_corrida_ = false;
                cruce_ = 0;
            }
            if (en_corrida_ && i_ > 0) {
                ++tono_.cuadros;
                tono_.pico = std::max(tono_.pico, std::abs(static_cast<int>(x)));
                if (previo_ < 0 && x >= 0) {
                    if (cruce_) tono_.periodos.push_back(i_ - cruce_);
                    cruce_ = i_;
                }
            }
            previo_ = x;
        }
    }
    const Tono& tono() const { return tono_; }

private:
    Tono tono_;
    size_t i_ = 0, ultimo_fuerte_ = 0, cruce_ = 0;
    bool en_corrida_ = false;
    int16_t previo_ = 0;
};

// Frames covered by periods within 5 % of 440 Hz.
size_t periodos_440(const Tono& t) {
    const double esperado = double(TASA) / 440.0;
    size_t total = 0;
    for (size_t p : t.periodos)
        if (std::abs(double(p) - esperado) <= esperado * 0.05) total += p;
    return total;
}

// The speakers write into a pipe read here. The devices have no clock, so a
// plain file would grow by a gigabyte a second and a loaded machine could
// never read it to the end; a pipe holds playback to the pace of this
// reader, and nothing reaches the disk. It drains until told to stop, so a
// stream being closed is never left blocked on a full pipe.
class Bocinas {
public:
    explicit Bocinas(const fs::path& tubo) {
        // Read and write: opening never waits for the writer, and its
        // closing and reopening never look like the end.
        if (::mkfifo(tubo.c_str(), 0600) == 0) fd_ = ::open(tubo.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ >= 0) hilo_ = std::thread([this] { leer(); });
    }
    ~Bocinas() {
        terminar_ = true;
        if (hilo_.joinable()) hilo_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool abierto() const { return fd_ >= 0; }
    // Waits until `listo` holds for what has been heard, or the limit passes.
    template <class F>
    bool esperar(F listo, std::chrono::steady_clock::duration limite) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, limite, [&] { return listo(analizador_.tono()); });
    }
    Tono tono() {
        std::lock_guard l(m_);
        return analizador_.tono();
    }

private:
    void leer() {
        std::vector<uint8_t> buf(64 * 1024);
        size_t sobra = 0;  // bytes of an incomplete frame kept at the front
        while (!terminar_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            auto n = ::read(fd_, buf.data() + sobra, buf.size() - sobra);
            if (n <= 0) continue;
            size_t total = sobra + size_t(n), enteros = total / 4 * 4;
            {
                std::lock_guard l(m_);
                analizador_.agregar({reinterpret_cast<const int16_t*>(buf.data()), enteros / 2});
            }
            cv_.notify_all();
            sobra = total - enteros;
            std::memmove(buf.data(), buf.data() + enteros, sobra);
        }
    }

    int fd_ = -1;
    std::atomic<bool> terminar_{false};
    std::mutex m_;
    std::condition_variable cv_;
    Analizador analizador_;
    std::thread hilo_;
};

// A folder removed with the test, whichever way it ends.
struct CarpetaTemporal {
    fs::path ruta;
    CarpetaTemporal() {
        char plantilla[] = "/tmp/brinvel-alsa-XXXXXX";
        if (::mkdtemp(plantilla)) ruta = plantilla;
    }
    ~CarpetaTemporal() {
        if (!ruta.empty()) fs::remove_all(ruta);
    }
};

TEST(VozPortAudio, UnTonoHaceElViajeDeIdaPorDispositivosReales) {
    CarpetaTemporal carpeta;
    ASSERT_FALSE(carpeta.ruta.empty());
    const fs::path& dir = carpeta.ruta;
    ::setenv("HOME", dir.c_str(), 1);
    {
        std::ofstream(dir / ".asoundrc")
            << "pcm.!default { type asym; playback.pcm \"brinvel_bocinas\"; capture.pcm \"brinvel_microfono\" }\n"
               "pcm.brinvel_bocinas { type plug; slave { pcm \"brinvel_bocinas_archivo\"; format S16_LE; rate 48000; "
               "channels 2 } }\n"
               "pcm.brinvel_bocinas_archivo { type file; slave.pcm \"null\"; file \""
            << (dir / "bocinas.raw").string()
            << "\"; format \"raw\" }\n"
               "pcm.brinvel_microfono { type plug; slave { pcm \"brinvel_microfono_archivo\"; format S16_LE; rate "
               "48000; channels 2 } }\n"
               "pcm.brinvel_microfono_archivo { type file; slave.pcm \"null\"; file \"/dev/null\"; infile \""
            << (dir / "microfono.raw").string() << "\"; format \"raw\" }\n";
        // One second of 440 Hz on both channels.
        std::ofstream f(dir / "microfono.raw", std::ios::binary);
        for (int i = 0; i < TASA; ++i) {
            auto s = static_cast<int16_t>(std::lround(AMPLITUD * std::sin(2 * PI * 440 * i / TASA)));
            f.write(reinterpret_cast<const char*>(&s), 2);
            f.write(reinterpret_cast<const char*>(&s), 2);
        }
    }

    // The layer answers within its start limit whatever the machine's sound
    // system does (a JACK database left locked makes PortAudio wait for ever).
    auto real = audio_portaudio();
    auto salida = real->salida_predeterminada();
    ASSERT_TRUE(salida) << "PortAudio no arrancó: " << salida.error().mostrar();
    auto entrada = real->entrada_predeterminada();
    ASSERT_TRUE(entrada) << "PortAudio no arrancó: " << entrada.error().mostrar();
    ASSERT_TRUE(*salida && *entrada) << "PortAudio no ofrece los dispositivos ALSA de prueba";
    auto tecnico_audio = std::make_shared<CapaEnvuelta>(real, true);
    auto ayudado_audio = std::make_shared<CapaEnvuelta>(real, false);

    Runtime rt{2};
    auto par = nodo::crear_par_falso(rt.ejecutor(), nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()),
                                     nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()));
    Compartido tecnico{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    Compartido ayudado{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    Bocinas bocinas(dir / "bocinas.raw");
    ASSERT_TRUE(bocinas.abierto());
    {
        auto voz_ayudado = iniciar_voz(par.b, ayudado_audio, ayudado, rt.ejecutor());
        auto voz_tecnico = iniciar_voz(par.a, tecnico_audio, tecnico, rt.ejecutor());
        voz_tecnico.abierto->store(true);
        voz_tecnico.microfono.enviar(true);
        // The devices have no clock: the check is on content, never on pace.
        bocinas.esperar([](const Tono& t) { return periodos_440(t) >= TASA / 5; }, 60s);
        EXPECT_TRUE(voz_tecnico.abierto->load());
        auto avisos = con_estado(tecnico, [](Estado& e) { return e.avisos.size(); });
        EXPECT_EQ(avisos, 0u);
    }
    // The "voz" threads release their streams, then their layer handle.
    prueba::esperar([&] { return tecnico_audio.use_count() == 1 && ayudado_audio.use_count() == 1; }, 60s);
    EXPECT_EQ(tecnico_audio.use_count(), 1);
    EXPECT_EQ(ayudado_audio.use_count(), 1);
    Tono tono = bocinas.tono();

    // At least 200 ms of 440 Hz at the level sent, within the μ-law error.
    // The queue drops its oldest samples when it overflows, so the tone has
    // jumps: count the periods that are 440 Hz ones.
    EXPECT_GE(periodos_440(tono), static_cast<size_t>(TASA / 5));
    EXPECT_NEAR(tono.pico, AMPLITUD, AMPLITUD * 0.08);
}

}  // namespace
