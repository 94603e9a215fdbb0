// Voice without sound devices: μ-law, the device callbacks, the datagram
// tasks over fake connections, and the voice thread on the fake audio layer.
#include "voz/datagramas.hpp"
#include "voz/muestras.hpp"
#include "voz/mulaw.hpp"
#include "voz/voz.hpp"

#include "apoyo/nodo_apoyo.hpp"
#include "asincronia/tarea.hpp"
#include "dobles/audio_falso.hpp"
#include "dobles/nodo_falso.hpp"

#include "apoyo/esperar.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace brinvel;
using brinvel::nodo::prueba::correr;
using brinvel::nodo::prueba::dormir;
namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {

// G.711 μ-law with bias 132 and clip 32635, written out step by step.
uint8_t mulaw_de_referencia(int16_t s) {
    uint8_t signo = s < 0 ? 0x80 : 0;
    uint32_t mag = s < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(s)) : static_cast<uint32_t>(s);
    uint32_t b = std::min<uint32_t>(mag, 32635) + 132;
    uint32_t e = 0;
    if (b & (1u << 14)) {
        e = 7;
    } else {
        for (uint32_t k = 6; k >= 1; --k)
            if (b & (1u << (k + 7))) {
                e = k;
                break;
            }
    }
    uint32_t m = (b >> (e + 3)) & 0x0F;
    return static_cast<uint8_t>(~(signo | (e << 4) | m));
}

int16_t lineal_de_referencia(uint8_t c) {
    uint8_t u = static_cast<uint8_t>(~c);
    uint32_t e = (u >> 4) & 7;
    int32_t t = static_cast<int32_t>((((u & 0x0Fu) << 3) + 132) << e);
    return static_cast<int16_t>((c & 0x80) ? t - 132 : 132 - t);
}

TEST(MuLaw, EjemplosYTodasLasMuestras) {
    const std::tuple<int16_t, uint8_t, int16_t> casos[] = {
        {0, 0xFF, 0},      {1, 0xFF, 0},        {-1, 0x7F, 0},        {100, 0xF2, 104},       {-100, 0x72, -104},
        {1000, 0xCE, 988}, {-1000, 0x4E, -988}, {32767, 0x80, 32124}, {-32768, 0x00, -32124},
    };
    for (auto [s, c, d] : casos) {
        EXPECT_EQ(codificar_mulaw(s), c) << s;
        EXPECT_EQ(decodificar_mulaw(c), d) << s;
    }
    for (int32_t s = -32768; s <= 32767; ++s)
        ASSERT_EQ(codificar_mulaw(static_cast<int16_t>(s)), mulaw_de_referencia(static_cast<int16_t>(s))) << s;
    for (int c = 0; c < 256; ++c)
        ASSERT_EQ(decodificar_mulaw(static_cast<uint8_t>(c)), lineal_de_referencia(static_cast<uint8_t>(c))) << c;
}

struct Microfono {
    EntradaMicrofono e;
    ReceptorCola<BloqueMicrofono> bloques;
    Microfono(size_t canales, uint32_t tasa) {
        auto [tx, rx] = cola<BloqueMicrofono>();
        e.nivel = std::make_shared<std::atomic<uint32_t>>(55);
        e.envio = std::move(tx);
        e.canales = canales;
        e.paso = paso_de(tasa);
        bloques = std::move(rx);
    }
    template <class S>
    BloqueVoz captar(const std::vector<S>& datos) {
        captar_microfono(e, datos.data(), datos.size());
        auto b = bloques.intentar_recibir();
        EXPECT_TRUE(b) << "cada llamada envía un bloque";
        return b ? b->muestras : BloqueVoz{};
    }
    uint32_t nivel() const { return e.nivel->load(); }
};

TEST(Microfono, EstereoA48kPromediaLosCanalesYDa170o171) {
    Microfono m(2, 48'000);
    EXPECT_FLOAT_EQ(m.e.paso, 0.33333334f);
    std::vector<float> datos(512 * 2);
    for (size_t i = 0; i < datos.size(); i += 2) datos[i] = 0.5f, datos[i + 1] = 0.25f;
    for (int llamada = 0; llamada < 6; ++llamada) {
        auto b = m.captar(datos);
        EXPECT_TRUE(b.size() == 170 || b.size() == 171) << b.size();
        for (auto s : b) EXPECT_EQ(s, 12287);  // 0.375 × 32767
    }
}

TEST(Microfono, A44100LosPeriodosSonDeDosOTresCuadros) {
    Microfono m(1, 44'100);
    EXPECT_FLOAT_EQ(m.e.paso, 0.36281180f);
    std::vector<int> periodos;
    int cuadros = 0;
    for (int i = 0; i < 26; ++i) {
        ++cuadros;
        if (!m.captar(std::vector<int16_t>{1000}).empty()) {
            periodos.push_back(cuadros);
            cuadros = 0;
        }
    }
    EXPECT_EQ(std::vector<int>(periodos.begin(), periodos.begin() + 9), (std::vector<int>{3, 3, 3, 3, 2, 3, 3, 3, 2}));
}

TEST(Microfono, CasosDeBorde) {
    {  // 8 kHz: one sample per frame.
        Microfono m(1, 8'000);
        EXPECT_EQ(m.captar(std::vector<int16_t>(10, 0)).size(), 10u);
    }
    struct Caso {
        const char* nombre;
        std::function<BloqueVoz(Microfono&)> captar;
        BloqueVoz bloque;
        uint32_t nivel;
    };
    const Caso casos[] = {
        {"flotante a escala completa",
         [](Microfono& m) {
             return m.captar(std::vector<float>{1.0f, 1.0f});
         },
         {32767, 32767},
         100},
        {"i16 máximo", [](Microfono& m) { return m.captar(std::vector<int16_t>{32767}); }, {32766}, 99},
        {"i16 mínimo", [](Microfono& m) { return m.captar(std::vector<int16_t>{-32768}); }, {-32767}, 100},
        {"silencio",
         [](Microfono& m) {
             return m.captar(std::vector<int16_t>{0, 0});
         },
         {0, 0},
         0},
        {"u16 en el centro", [](Microfono& m) { return m.captar(std::vector<uint16_t>{32768}); }, {0}, 0},
        {"i32 máximo", [](Microfono& m) { return m.captar(std::vector<int32_t>{INT32_MAX}); }, {32767}, 100},
        {"f64", [](Microfono& m) { return m.captar(std::vector<double>{-0.5}); }, {-16383}, 50},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        Microfono m(1, 16'000);
        EXPECT_EQ(c.captar(m), c.bloque);
        EXPECT_EQ(m.nivel(), c.nivel);
    }
    {  // Too few frames for one output period: an empty block, level 0.
        Microfono m(1, 48'000);
        EXPECT_TRUE(m.captar(std::vector<float>{0.9f, 0.9f}).empty());
        EXPECT_EQ(m.nivel(), 0u);
    }
    {  // A short last frame is divided by the full channel count.
        Microfono m(2, 16'000);
        EXPECT_EQ(m.captar(std::vector<float>{0.5f, 0.5f, 0.5f}), (BloqueVoz{16383, 8191}));
    }
}

template <class S>
std::vector<S> llenar(SalidaBocinas& s, size_t n) {
    std::vector<S> v(n);
    llenar_bocinas(s, v.data(), n);
    return v;
}

SalidaBocinas bocinas(size_t canales, uint32_t tasa, std::deque<int16_t> muestras) {
    SalidaBocinas s;
    s.cola = std::make_shared<Reproduccion>();
    s.cola->muestras = std::move(muestras);
    s.canales = canales;
    s.paso = paso_de(tasa);
    return s;
}

TEST(Bocinas, ConviertenCadaFormatoYSostienenElValor) {
    const int16_t q = -12345;
    {
        auto s = bocinas(1, 16'000, {q, q, q, q, q});
        EXPECT_EQ(llenar<int16_t>(s, 1)[0], q);
        EXPECT_EQ(llenar<uint16_t>(s, 1)[0], q + 32768);
        EXPECT_EQ(llenar<int32_t>(s, 1)[0], q * 65536);
        EXPECT_FLOAT_EQ(llenar<float>(s, 1)[0], q / 32768.0f);
        EXPECT_DOUBLE_EQ(llenar<double>(s, 1)[0], q / 32768.0);
    }
    {  // 48 kHz stereo: each sample held three frames on both channels, then silence.
        auto s = bocinas(2, 48'000, {16384});
        EXPECT_EQ(llenar<int16_t>(s, 12),
                  (std::vector<int16_t>{0, 0, 0, 0, 16384, 16384, 16384, 16384, 16384, 16384, 0, 0}));
    }
    {  // 8 kHz: two queue samples per frame, the second one played.
        auto s = bocinas(1, 8'000, {1000, 2000, 3000, 4000});
        EXPECT_EQ(llenar<int16_t>(s, 3), (std::vector<int16_t>{2000, 4000, 0}));
    }
    {  // Full scale stays in range.
        auto s = bocinas(1, 16'000, {-32768, 32767});
        EXPECT_EQ(llenar<int16_t>(s, 2), (std::vector<int16_t>{-32768, 32767}));
    }
}

class VozPar : public ::testing::Test {
protected:
    Runtime rt{2};
    nodo::ParFalso par = nodo::crear_par_falso(rt.ejecutor(), nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()),
                                               nodo::llave_de_secreto(nodo::prueba::secreto_nuevo()));

    template <class F>
    asio::awaitable<bool> esperar_que(F listo) {
        auto fin = std::chrono::steady_clock::now() + 20s;
        while (!listo()) {
            if (std::chrono::steady_clock::now() > fin) co_return false;
            co_await dormir(2ms);
        }
        co_return true;
    }
};

BloqueVoz rampa(size_t n, int16_t desde) {
    BloqueVoz b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<int16_t>(desde + static_cast<int16_t>(i) * 8);
    return b;
}

TEST_F(VozPar, EnviarJuntaLosBloquesEnDatagramasDe320) {
    correr(rt.ejecutor(), [&]() -> asio::awaitable<void> {
        auto [tx, rx] = cola<BloqueMicrofono>();
        TareaPropia envio(lanzar(co_await asio::this_coro::executor, enviar_voz(par.a, std::move(rx))));
        auto enviar = [&tx](const BloqueVoz& b) { tx.enviar(BloqueMicrofono{b, nullptr}); };
        // 1000 samples: three datagrams at once, 40 wait.
        auto mil = rampa(1000, -4000);
        enviar(mil);
        for (size_t k = 0; k < 3; ++k) {
            auto d = co_await par.b->recibir_datagrama();
            CO_EXIGIR(d && d->size() == 321);
            EXPECT_EQ((*d)[0], TIPO_VOZ);
            for (size_t i = 0; i < 320; ++i) EXPECT_EQ((*d)[1 + i], codificar_mulaw(mil[k * 320 + i]));
        }
        // Blocks of 170: the 40 left lead; the next datagram leaves with the second block.
        auto b1 = rampa(170, 100), b2 = rampa(170, 2000);
        enviar(b1);
        enviar(b2);
        auto d = co_await par.b->recibir_datagrama();
        CO_EXIGIR(d && d->size() == 321);
        EXPECT_EQ((*d)[1], codificar_mulaw(mil[960]));
        EXPECT_EQ((*d)[41], codificar_mulaw(b1[0]));
        EXPECT_EQ((*d)[320], codificar_mulaw(b2[109]));
        // An empty block changes nothing; the queue's end ends the task.
        enviar({});
        tx = EmisorCola<BloqueMicrofono>();
        co_await envio.esperar();
        auto mas = co_await nodo::prueba::a_tiempo(par.b->recibir_datagrama(), 100ms);
        EXPECT_FALSE(mas);
    }());
}

TEST_F(VozPar, RecibirLlenaLaColaYFijaElNivel) {
    auto cola_rep = std::make_shared<Reproduccion>();
    auto nivel = std::make_shared<std::atomic<uint32_t>>(0);
    auto en_cola = [&] {
        std::lock_guard l(cola_rep->cerrojo);
        return cola_rep->muestras.size();
    };
    correr(rt.ejecutor(), [&]() -> asio::awaitable<void> {
        TareaPropia rec(lanzar(co_await asio::this_coro::executor, recibir_voz(par.b, cola_rep, nivel)));
        auto enviar = [&](std::vector<uint8_t> d) { EXPECT_TRUE(par.a->enviar_datagrama(d)); };
        auto datagrama = [](uint8_t tipo, size_t n, uint8_t codigo) {
            std::vector<uint8_t> d(1 + n, codigo);
            d[0] = tipo;
            return d;
        };
        enviar(datagrama(1, 320, 0x80));  // full scale
        CO_EXIGIR(co_await esperar_que([&] { return en_cola() == 320; }));
        EXPECT_EQ(nivel->load(), 98u);
        // Wrong kinds are ignored and leave the level alone.
        enviar(datagrama(0, 320, 0xFF));
        enviar(datagrama(2, 320, 0xFF));
        enviar(datagrama(1, 100, 0x00));
        CO_EXIGIR(co_await esperar_que([&] { return en_cola() == 420; }));
        EXPECT_EQ(nivel->load(), 98u);
        enviar(datagrama(1, 0, 0));       // the single byte 1
        enviar(datagrama(1, 320, 0xFF));  // silence
        CO_EXIGIR(co_await esperar_que([&] { return en_cola() == 740; }));
        EXPECT_EQ(nivel->load(), 0u);
        // Nobody plays: the queue stays at 4000, newest kept.
        for (int i = 0; i < 20; ++i) enviar(datagrama(1, 320, 0xFF));
        enviar(datagrama(1, 320, 0xCE));
        CO_EXIGIR(co_await esperar_que([&] {
            std::lock_guard l(cola_rep->cerrojo);
            return !cola_rep->muestras.empty() && cola_rep->muestras.back() == 988;
        }));
        EXPECT_EQ(en_cola(), LIMITE_COLA);
        // Lost datagrams are missing audio.
        par.a->perder_datagramas(true);
        enviar(datagrama(1, 320, 0x4E));
        par.a->perder_datagramas(false);
        enviar(datagrama(1, 1, 0x72));
        CO_EXIGIR(co_await esperar_que([&] {
            std::lock_guard l(cola_rep->cerrojo);
            return cola_rep->muestras.back() == -104;
        }));
        std::lock_guard l(cola_rep->cerrojo);
        EXPECT_EQ(std::count(cola_rep->muestras.begin(), cola_rep->muestras.end(), -988), 0);
    }());
}

TEST_F(VozPar, ColaDe3900Mas320QuedaEn4000) {
    auto cola_rep = std::make_shared<Reproduccion>();
    cola_rep->muestras.assign(3900, 7);
    auto nivel = std::make_shared<std::atomic<uint32_t>>(0);
    correr(rt.ejecutor(), [&]() -> asio::awaitable<void> {
        TareaPropia rec(lanzar(co_await asio::this_coro::executor, recibir_voz(par.b, cola_rep, nivel)));
        std::vector<uint8_t> d(321, 0xFF);
        d[0] = 1;
        par.a->enviar_datagrama(d);
        CO_EXIGIR(co_await esperar_que([&] {
            std::lock_guard l(cola_rep->cerrojo);
            return cola_rep->muestras.back() == 0;
        }));
        std::lock_guard l(cola_rep->cerrojo);
        EXPECT_EQ(cola_rep->muestras.size(), 4000u);
        EXPECT_EQ(std::count(cola_rep->muestras.begin(), cola_rep->muestras.end(), 7), 3680);
    }());
}

class HiloVoz : public VozPar {
protected:
    std::shared_ptr<AudioFalso> audio = std::make_shared<AudioFalso>();
    Compartido compartido{estado_inicial(std::chrono::steady_clock::now()), nullptr};

    static AudioFalso::Dispositivo dispositivo(FormatoMuestra f, uint32_t tasa = 16'000, uint16_t canales = 1) {
        return {{canales, tasa, f}, std::nullopt, std::nullopt};
    }

    bool esperar(std::function<bool()> listo) { return correr(rt.ejecutor(), esperar_que(std::move(listo))); }
    // The thread holds the only other handle of the layer until it ends.
    bool hilo_terminado() {
        return esperar([&] { return audio.use_count() == 1; });
    }
    std::vector<std::string> avisos() {
        return con_estado(compartido, [](Estado& e) {
            std::vector<std::string> v;
            for (auto& a : e.avisos) v.push_back(a.texto);
            return v;
        });
    }
};

TEST_F(HiloVoz, AbreElMicrofonoUnaVezYLoCierra) {
    audio->fijar_salida(dispositivo(FormatoMuestra::f32, 48'000, 2));
    audio->fijar_entrada(dispositivo(FormatoMuestra::f32));
    auto voz = std::make_optional(iniciar_voz(par.a, audio, compartido, rt.ejecutor()));
    EXPECT_TRUE(esperar([&] { return audio->abiertos(true) == 1; }));

    voz->abierto->store(true);
    voz->microfono.enviar(true);
    voz->microfono.enviar(true);
    ASSERT_TRUE(esperar([&] { return audio->abiertos(false) == 1; }));

    // What the microphone takes leaves as a datagram.
    std::shared_ptr<AudioFalso::Flujo> entrada;
    for (auto& f : audio->flujos())
        if (!f->salida) entrada = f;
    std::vector<float> tono(400, 0.25f);
    entrada->datos(tono.data(), tono.size());
    auto d = correr(rt.ejecutor(), par.b->recibir_datagrama());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), 321u);
    EXPECT_EQ(voz->nivel_microfono->load(), 25u);

    voz->microfono.enviar(false);
    EXPECT_TRUE(esperar([&] { return audio->abiertos(false) == 0 && voz->nivel_microfono->load() == 0; }));
    size_t entradas = 0;
    for (auto& f : audio->flujos()) entradas += !f->salida;
    EXPECT_EQ(entradas, 1u);
    EXPECT_TRUE(voz->abierto->load());  // the toolbar's choice, untouched
    EXPECT_TRUE(avisos().empty());

    // false with the microphone closed only zeroes the meter.
    voz->nivel_microfono->store(7);
    voz->microfono.enviar(false);
    EXPECT_TRUE(esperar([&] { return voz->nivel_microfono->load() == 0; }));

    // Dropping the voice part ends the thread and both streams.
    voz->microfono.enviar(true);
    ASSERT_TRUE(esperar([&] { return audio->abiertos(false) == 1; }));
    voz.reset();
    EXPECT_TRUE(hilo_terminado());
    EXPECT_EQ(audio->abiertos(true), 0u);
    EXPECT_EQ(audio->abiertos(false), 0u);
}

TEST_F(HiloVoz, BocinasU8SeRechazanEnLaSalidaDeErrores) {
    audio->fijar_salida(dispositivo(FormatoMuestra::u8));
    testing::internal::CaptureStderr();
    { auto voz = iniciar_voz(par.a, audio, compartido, rt.ejecutor()); }
    ASSERT_TRUE(hilo_terminado());
    auto err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bocinas: formato de audio no soportado: u8\n"), std::string::npos) << err;
    EXPECT_TRUE(audio->flujos().empty());
}

TEST_F(HiloVoz, UnMicrofonoQueNoAbreNoQuedaComoAbierto) {
    struct Caso {
        const char* nombre;
        std::optional<AudioFalso::Dispositivo> entrada;
        std::string aviso;
    };
    auto ocupado = dispositivo(FormatoMuestra::f32);
    ocupado.error_apertura = "dispositivo ocupado";
    const Caso casos[] = {
        {"sin micrófono", std::nullopt, "No se pudo abrir el micrófono: no hay micrófono"},
        {"rechazado", ocupado, "No se pudo abrir el micrófono: dispositivo ocupado"},
        {"formato", dispositivo(FormatoMuestra::i24),
         "No se pudo abrir el micrófono: formato de audio no soportado: i24"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        modificar(compartido, [](Estado& e) { e.avisos.clear(); });
        audio->fijar_entrada(c.entrada);
        auto voz = iniciar_voz(par.a, audio, compartido, rt.ejecutor());
        voz.abierto->store(true);
        voz.microfono.enviar(true);
        EXPECT_TRUE(esperar([&] { return !voz.abierto->load() && !avisos().empty(); }));
        EXPECT_EQ(avisos(), std::vector<std::string>{c.aviso});
    }
}

// Every worker of a runtime held until released: what runs on it waits, as
// on a computer too busy to keep up.
class Atasco {
public:
    explicit Atasco(Runtime& rt, size_t trabajadores) : n_(trabajadores) {
        for (size_t i = 0; i < n_; ++i)
            asio::post(rt.ejecutor(), [this] {
                std::unique_lock l(m_);
                ++parados_;
                cv_.notify_all();
                cv_.wait(l, [this] { return soltar_; });
            });
        std::unique_lock l(m_);
        cv_.wait_for(l, 30s, [this] { return parados_ == n_; });
    }
    ~Atasco() { soltar(); }
    void soltar() {
        std::lock_guard l(m_);
        soltar_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    size_t n_, parados_ = 0;
    bool soltar_ = false;
};

// A loaded computer falls behind its microphone; what waited to be sent when
// the technician closed it is dropped: the first voice after opening it
// again is the new one.
TEST_F(HiloVoz, LoQueEsperabaAlCerrarElMicrofonoNoSeEnvia) {
    audio->fijar_entrada(dispositivo(FormatoMuestra::f32));
    auto voz = iniciar_voz(par.a, audio, compartido, rt.ejecutor());
    auto entrada_abierta = [&] {
        std::shared_ptr<AudioFalso::Flujo> f;
        for (auto& x : audio->flujos())
            if (!x->salida && x->vivo) f = x;
        return f;
    };
    Atasco atasco(rt, 2);

    voz.abierto->store(true);
    voz.microfono.enviar(true);
    ASSERT_TRUE(prueba::esperar([&] { return entrada_abierta() != nullptr; }));
    std::vector<float> tono(3200, 0.5f);  // 200 ms a call, all waiting
    auto primera = entrada_abierta();
    for (int i = 0; i < 5; ++i) primera->datos(tono.data(), tono.size());
    voz.microfono.enviar(false);
    ASSERT_TRUE(prueba::esperar([&] { return !primera->vivo && voz.nivel_microfono->load() == 0; }));

    voz.microfono.enviar(true);
    ASSERT_TRUE(prueba::esperar([&] { return entrada_abierta() != nullptr; }));
    std::vector<float> silencio(640, 0.0f);
    entrada_abierta()->datos(silencio.data(), silencio.size());
    atasco.soltar();

    size_t con_tono = 0;
    for (;;) {
        auto d = correr(rt.ejecutor(), nodo::prueba::a_tiempo(par.b->recibir_datagrama(), 30s), 60s);
        ASSERT_TRUE(d && *d) << "no llegó la voz nueva";
        const auto& v = **d;
        if (std::all_of(v.begin() + 1, v.end(), [](uint8_t c) { return c == 0xFF; })) break;
        ++con_tono;
    }
    EXPECT_EQ(con_tono, 0u) << "se enviaron datagramas del micrófono ya cerrado";
}

}  // namespace
