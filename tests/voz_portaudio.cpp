// Voice through PortAudio on a fake ALSA device: the technician's microphone
// reads a 440 Hz tone from a file, the datagrams cross a fake connection, and
// the helped computer's speakers write into another file. Its own program,
// because ALSA reads its configuration once per process.
#include "voz/voz.hpp"

#include "dobles/nodo_falso.hpp"
#include "nodo_apoyo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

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
    std::optional<DispositivoAudio> salida_predeterminada() override {
        return sin_salida_ ? std::nullopt : real_->salida_predeterminada();
    }
    std::optional<DispositivoAudio> entrada_predeterminada() override { return real_->entrada_predeterminada(); }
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
    Resultado<std::unique_ptr<FlujoAudio>> abrir_entrada(const DispositivoAudio& d, ConfiguracionAudio c,
                                                         DatosAudio f, ErrorAudio e) override {
        return real_->abrir_entrada(d, c, std::move(f), std::move(e));
    }

private:
    std::shared_ptr<CapaAudio> real_;
    bool sin_salida_;
};

std::vector<int16_t> leer_muestras(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> m(bytes.size() / 2);
    std::memcpy(m.data(), bytes.data(), m.size() * 2);
    return m;
}

struct Tono {
    size_t cuadros = 0;             // frames of the left channel inside loud runs
    std::vector<size_t> periodos;  // frames between rising zero crossings inside them
    int pico = 0;
};

// The left channel's runs where the signal is not silent (gaps of a few
// frames near zero crossings belong to the run).
Tono analizar(const std::vector<int16_t>& estereo) {
    Tono t;
    size_t n = estereo.size() / 2;
    size_t ultimo_fuerte = 0, cruce = 0;
    bool en_corrida = false;
    for (size_t i = 1; i < n; ++i) {
        int16_t x = estereo[2 * i], previo = estereo[2 * (i - 1)];
        if (std::abs(x) > 2000) {
            ultimo_fuerte = i;
            en_corrida = true;
        } else if (en_corrida && i - ultimo_fuerte > 60) {
            en_corrida = false;
            cruce = 0;
        }
        if (!en_corrida) continue;
        ++t.cuadros;
        t.pico = std::max(t.pico, std::abs(static_cast<int>(x)));
        if (previo < 0 && x >= 0) {
            if (cruce) t.periodos.push_back(i - cruce);
            cruce = i;
        }
    }
    return t;
}

// Frames covered by periods within 5 % of 440 Hz.
size_t periodos_440(const Tono& t) {
    const double esperado = double(TASA) / 440.0;
    size_t total = 0;
    for (size_t p : t.periodos)
        if (std::abs(double(p) - esperado) <= esperado * 0.05) total += p;
    return total;
}

TEST(VozPortAudio, UnTonoHaceElViajeDeIdaPorDispositivosReales) {
    char plantilla[] = "/tmp/brinvel-alsa-XXXXXX";
    ASSERT_TRUE(::mkdtemp(plantilla));
    fs::path dir = plantilla;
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

    auto real = audio_portaudio();
    if (!real->salida_predeterminada() || !real->entrada_predeterminada()) {
        fs::remove_all(dir);
        GTEST_SKIP() << "PortAudio no ofrece los dispositivos ALSA de prueba";
    }
    auto tecnico_audio = std::make_shared<CapaEnvuelta>(real, true);
    auto ayudado_audio = std::make_shared<CapaEnvuelta>(real, false);

    Runtime rt{2};
    auto par = nodo::crear_par_falso(rt.ejecutor(), nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()),
                                     nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()));
    Compartido tecnico{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    Compartido ayudado{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    Tono tono;
    {
        auto voz_ayudado = iniciar_voz(par.b, ayudado_audio, ayudado, rt.ejecutor());
        auto voz_tecnico = iniciar_voz(par.a, tecnico_audio, tecnico, rt.ejecutor());
        voz_tecnico.abierto->store(true);
        voz_tecnico.microfono.enviar(true);
        // The devices have no clock: the check is on content, never on pace.
        auto limite = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < limite) {
            tono = analizar(leer_muestras(dir / "bocinas.raw"));
            if (periodos_440(tono) >= TASA / 5) break;
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_TRUE(voz_tecnico.abierto->load());
        auto avisos = con_estado(tecnico, [](Estado& e) { return e.avisos.size(); });
        EXPECT_EQ(avisos, 0u);
    }
    // The "voz" threads release their streams, then their layer handle.
    auto limite = std::chrono::steady_clock::now() + 20s;
    while ((tecnico_audio.use_count() > 1 || ayudado_audio.use_count() > 1) && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(tecnico_audio.use_count(), 1);
    EXPECT_EQ(ayudado_audio.use_count(), 1);

    // At least 200 ms of 440 Hz at the level sent, within the μ-law error.
    // The queue drops its oldest samples when it overflows, so the tone has
    // jumps: count the periods that are 440 Hz ones.
    EXPECT_GE(periodos_440(tono), static_cast<size_t>(TASA / 5));
    EXPECT_NEAR(tono.pico, AMPLITUD, AMPLITUD * 0.08);
    fs::remove_all(dir);
}

}  // namespace
