// The screen stream over in-memory connections: what the viewer paints into
// the canvas and the texture, what it refuses, and the helped side's task.
#include "red/pantalla.hpp"

#include "red/archivos.hpp"

#include "apoyo/esperar.hpp"
#include "apoyo/memoria.hpp"
#include "apoyo/nodo_apoyo.hpp"
#include "captura/jpeg.hpp"
#include "captura/mosaicos.hpp"
#include "dobles/contexto_falso.hpp"
#include "dobles/nodo_falso.hpp"
#include "dobles/pantallas_falsas.hpp"
#include "proto/codificacion.hpp"
#include "proto/marco.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>

namespace brinvel {
namespace {

using prueba::esperar;

using namespace std::chrono_literals;
using nodo::prueba::correr;
using nodo::prueba::datos_prueba;
using prueba::ContextoFalso;
using prueba::MIB;
using prueba::pico_residente;
using prueba::Rectangulo;
using prueba::reiniciar_pico;
using prueba::residente;
using prueba::TexturaFalsa;

// Smooth gradients, which JPEG keeps close.
ImagenRgba degradado(uint32_t w, uint32_t h, uint32_t semilla) {
    ImagenRgba img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.pixel(x, y);
            p[0] = uint8_t((x * 200 / w + semilla) & 0xFF), p[1] = uint8_t(y * 200 / h);
            p[2] = uint8_t((x + y) * 100 / (w + h) + 50), p[3] = 255;
        }
    return img;
}

Mosaico mosaico(uint32_t x, uint32_t y, uint8_t gris, uint32_t lado = LADO_MOSAICO) {
    ImagenRgba img(lado, lado);
    for (size_t i = 0; i < img.pixeles.size(); i += 4)
        img.pixeles[i] = img.pixeles[i + 1] = img.pixeles[i + 2] = gris, img.pixeles[i + 3] = 255;
    CompresorJpeg c;
    auto j = c.comprimir(img.pixeles.data(), img.bytes_por_fila(), lado, lado, 92);
    EXPECT_TRUE(j);
    return {x, y, j ? *j : std::vector<uint8_t>{}};
}

// Largest per-channel difference of a pixel from a grey level.
int distancia(const uint8_t* p, uint8_t gris) {
    return std::max({std::abs(p[0] - gris), std::abs(p[1] - gris), std::abs(p[2] - gris)});
}

std::vector<uint8_t> marco_de(const CuadroPantalla& c) {
    std::vector<uint8_t> m(4);
    codificar_en(m, c);
    const uint32_t n = uint32_t(m.size() - 4);
    for (int i = 0; i < 4; ++i) m[i] = uint8_t(n >> (8 * i));
    return m;
}

class EscrituraMemoria final : public FlujoEscritura {
public:
    boost::asio::awaitable<Resultado<void>> escribir_todo(std::span<const uint8_t> d) override {
        bytes.insert(bytes.end(), d.begin(), d.end());
        co_return Resultado<void>{};
    }
    std::vector<uint8_t> bytes;
};

TEST(FlujoPantalla, CuadroDeEjemploEnDieciseisBytesDeIdaYVuelta) {
    Runtime rt{1};
    const CuadroPantalla c{1440, 900, {{64, 0, {0xAA, 0xBB, 0xCC}}}, std::nullopt};
    const std::vector<uint8_t> esperado = {0x0C, 0,    0,    0,    0xA0, 0x0B, 0x84, 0x07,
                                           0x01, 0x40, 0x00, 0x03, 0xAA, 0xBB, 0xCC, 0x00};
    EscrituraMemoria e;
    auto r = correr(rt.ejecutor(), escribir_mensaje(e, c));
    ASSERT_TRUE(r);
    EXPECT_EQ(e.bytes, esperado);
    auto d = decodificar<CuadroPantalla>(std::span<const uint8_t>(esperado).subspan(4));
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, c);
}

TEST(FlujoPantalla, TopeDeTamanoYDeMosaicos) {
    struct Caso {
        uint32_t ancho, alto;
        size_t mosaicos;
        int lado;
        bool admitido;
    } casos[] = {
        {1920, 1080, 30 * 17, 4096, true},  // every cell once
        {1920, 1080, 30 * 17 + 1, 4096, false},
        {4096, 16, 0, 4096, true},
        {4097, 16, 0, 4096, false},
        {16, 4097, 0, 4096, false},
        {1024, 1024, 0, 512, true},  // never below 1024
        {1025, 8, 0, 512, false},
        {30000, 30000, 0, 16384, false},
        {2'000'000'000, 2'000'000'000, 0, INT32_MAX, false},  // the viewer's own side, whatever its textures allow
        {4096, 2560, 0, 16384, true},                         // the most pixels the viewer holds
        {2560, 4096, 0, 16384, true},
        {4096, 2561, 0, 16384, false},
        {4097, 16, 0, 16384, false},
        {65, 1, 2, 4096, true},
        {65, 1, 3, 4096, false},
    };
    for (auto& c : casos)
        EXPECT_EQ(cuadro_admisible(c.ancho, c.alto, c.mosaicos, c.lado), c.admitido)
            << c.ancho << "×" << c.alto << " con " << c.mosaicos << " mosaicos, lado " << c.lado;
}

// The technician's side over a fake pair: the test writes streams on `a`,
// `aceptar_flujos` runs on `b`.
class Visor : public ::testing::Test {
protected:
    void SetUp() override {
        ctx->compartido = &compartido;
        // What the helped computer announced in its acceptance.
        con_estado(compartido, [](Estado& e) {
            e.vista.pantallas_remotas = {Pantalla{"Display 1", 1920, 1080, true}};
        });
        acceptor = TareaPropia(lanzar(rt.ejecutor(), aceptar_flujos(par.b, compartido)));
    }
    void TearDown() override {
        acceptor.abortar();
        par.a->cerrar(0, "fin");
        par.b->cerrar(0, "fin");
    }

    // Opens a stream on the helped side and writes `bytes` on it.
    nodo::Envio flujo(std::vector<uint8_t> bytes, bool terminar = false) {
        return correr(rt.ejecutor(), [&]() -> boost::asio::awaitable<nodo::Envio> {
            auto e = co_await par.a->abrir_uni();
            EXPECT_TRUE(e);
            if (!e) co_return nullptr;
            if (!bytes.empty()) {
                EXPECT_TRUE(co_await (*e)->escribir_todo(bytes));
            }
            if (terminar) {
                EXPECT_TRUE(co_await (*e)->terminar());
            }
            co_return std::move(*e);
        }());
    }
    void escribir(nodo::Envio& e, std::vector<uint8_t> bytes) {
        auto r = correr(rt.ejecutor(), e->escribir_todo(bytes));
        EXPECT_TRUE(r) << (r ? "" : r.error().mostrar());
    }
    // A screen stream with these updates already written.
    nodo::Envio pantalla(const std::vector<CuadroPantalla>& cuadros) {
        std::vector<uint8_t> b = {FLUJO_PANTALLA};
        for (auto& c : cuadros) {
            auto m = marco_de(c);
            b.insert(b.end(), m.begin(), m.end());
        }
        return flujo(std::move(b));
    }

    template <class F>
    auto ver(F&& f) {
        return con_estado(compartido, std::forward<F>(f));
    }
    std::optional<ImagenRgba> lienzo() {
        auto l = ver([](Estado& e) { return e.vista.imagen_remota; });
        std::lock_guard g(l->cerrojo);
        return l->imagen;
    }
    std::shared_ptr<TexturaFalsa> textura() {
        return std::dynamic_pointer_cast<TexturaFalsa>(ver([](Estado& e) { return e.vista.textura_remota; }));
    }
    // Waits until `n` updates have asked for their repaint.
    bool aplicados(int n) {
        return esperar([&] { return ctx->repintados.load() >= n; });
    }

    Runtime rt{4};
    std::shared_ptr<ContextoFalso> ctx = std::make_shared<ContextoFalso>();
    Compartido compartido{Estado{}, ctx};
    nodo::ParFalso par = nodo::crear_par_falso(rt.ejecutor(), LlavePublica(std::array<uint8_t, 32>{1}),
                                               LlavePublica(std::array<uint8_t, 32>{2}));
    TareaPropia acceptor;
};

TEST_F(Visor, CuadroSinMosaicosHaceLaTexturaGuardaElPunteroYPideUnRepintado) {
    EXPECT_EQ(ver([](Estado& e) { return e.vista.textura_remota; }), nullptr);
    auto e = pantalla({{1440, 900, {}, PunteroCuadro{0.25f, 0.75f}}});
    ASSERT_TRUE(aplicados(1));
    EXPECT_EQ(ctx->creadas(), (std::vector<Rectangulo>{{0, 0, 1440, 900}}));
    ver([](Estado& e) {
        EXPECT_EQ(e.vista.ancho_remoto, 1440u);
        EXPECT_EQ(e.vista.alto_remoto, 900u);
        EXPECT_EQ(e.vista.puntero_remoto, std::make_pair(0.25f, 0.75f));
    });
    auto t = textura();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->nombre, "pantalla-remota");
    EXPECT_TRUE(t->rectangulos().empty());
    // Opaque black until tiles come.
    EXPECT_EQ(t->imagen().pixel(700, 450)[3], 255);
    EXPECT_EQ(t->imagen().pixel(700, 450)[0], 0);

    // The same size again: no new texture, one repaint per update.
    escribir(e, marco_de({1440, 900, {}, std::nullopt}));
    ASSERT_TRUE(aplicados(2));
    EXPECT_EQ(ctx->creadas().size(), 1u);
    EXPECT_EQ(ver([](Estado& e) { return e.vista.puntero_remoto; }), std::nullopt);
    EXPECT_EQ(ctx->repintados.load(), 2);
}

TEST_F(Visor, OtroTamanoDaTexturaNegraYLienzoVacioAntesDeSusMosaicos) {
    auto e = pantalla({{1440, 900, {mosaico(0, 0, 200), mosaico(640, 448, 200)}, std::nullopt}});
    ASSERT_TRUE(aplicados(1));
    escribir(e, marco_de({800, 500, {mosaico(64, 64, 100)}, std::nullopt}));
    ASSERT_TRUE(aplicados(2));
    EXPECT_EQ(ctx->creadas(), (std::vector<Rectangulo>{{0, 0, 1440, 900}, {0, 0, 800, 500}}));
    EXPECT_EQ(*ctx->vivas, 1);  // the old texture was released
    auto l = lienzo();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->ancho, 800u);
    EXPECT_EQ(l->alto, 500u);
    // Only the new tile: the old ones are gone from both.
    EXPECT_LE(distancia(l->pixel(70, 70), 100), 4);
    EXPECT_EQ(l->pixel(0, 0)[3], 0);
    EXPECT_EQ(l->pixel(700, 460)[3], 0);
    auto t = textura();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->rectangulos(), (std::vector<Rectangulo>{{64, 64, 64, 64}}));
    EXPECT_EQ(t->imagen().pixel(0, 0)[0], 0);
    EXPECT_EQ(t->imagen().pixel(0, 0)[3], 255);
    EXPECT_LE(distancia(t->imagen().pixel(70, 70), 100), 4);
}

TEST_F(Visor, FlujosDeOtroTipoOVaciosSeDescartanYElSiguienteSeVe) {
    auto otro = flujo({2, 0, 0, 0, 0});
    auto vacio = flujo({}, true);
    auto archivo = flujo({FLUJO_ARCHIVO, 'x', 'y'});
    auto e = pantalla({{128, 64, {mosaico(64, 0, 50)}, std::nullopt}});
    ASSERT_TRUE(aplicados(1));
    EXPECT_LE(distancia(lienzo()->pixel(100, 10), 50), 4);
    // The file stream was stopped unread: writing on it fails soon.
    bool fallo = false;
    for (int i = 0; i < 2000 && !fallo; ++i) fallo = !correr(rt.ejecutor(), archivo->escribir_todo(datos_prueba(4096)));
    EXPECT_TRUE(fallo);
}

TEST_F(Visor, MosaicoQueNoCabeNoCambiaNiLienzoNiTextura) {
    auto e = pantalla({{1440, 900, {mosaico(1408, 0, 250), mosaico(0, 0, 120)}, std::nullopt}});
    ASSERT_TRUE(aplicados(1));
    auto l = lienzo();
    ASSERT_TRUE(l);
    EXPECT_EQ(l->pixel(1420, 10)[3], 0);
    EXPECT_LE(distancia(l->pixel(10, 10), 120), 4);
    auto t = textura();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->rectangulos(), (std::vector<Rectangulo>{{0, 0, 64, 64}}));
    EXPECT_EQ(t->imagen().pixel(1420, 10)[0], 0);
}

TEST_F(Visor, MarcoDelLimiteSeLeeYUnoMasTerminaElReceptor) {
    // A body of exactly the limit: the update and then padding, ignored.
    std::vector<uint8_t> cuerpo = marco_de({64, 64, {mosaico(0, 0, 90)}, std::nullopt});
    cuerpo.erase(cuerpo.begin(), cuerpo.begin() + 4);
    cuerpo.resize(MAX_MENSAJE, 0);
    std::vector<uint8_t> b = {FLUJO_PANTALLA, 0, 0, 0, 4};  // 67,108,864 little-endian
    auto e = flujo(b);
    escribir(e, cuerpo);
    ASSERT_TRUE(aplicados(1));
    EXPECT_LE(distancia(lienzo()->pixel(10, 10), 90), 4);

    // One more: the receiver ends without the body and stops the stream.
    escribir(e, {1, 0, 0, 4});
    bool fallo = false;
    for (int i = 0; i < 4000 && !fallo; ++i) fallo = !correr(rt.ejecutor(), e->escribir_todo(datos_prueba(16384)));
    EXPECT_TRUE(fallo);
    EXPECT_EQ(ctx->repintados.load(), 1);
}

TEST_F(Visor, CuadrosHostilesTerminanElReceptorSinHacerNadaDeSuTamano) {
    ctx->lado_maximo = 2048;
    std::vector<Mosaico> de_mas;
    for (int i = 0; i < 3; ++i) de_mas.push_back(mosaico(0, 0, 10));
    struct Caso {
        const char* nombre;
        CuadroPantalla cuadro;
        bool termina;
    };
    const Caso casos[] = {
        {"lado sobre el tope", {2049, 100, {}, std::nullopt}, true},
        {"alto sobre el tope", {100, 30000, {}, std::nullopt}, true},
        {"más mosaicos que celdas", {100, 64, de_mas, std::nullopt}, true},
        {"x cerca de 2^32", {1440, 900, {mosaico(4'294'967'280u, 0, 10)}, std::nullopt}, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int antes = ctx->repintados.load();
        // A first good update, then the hostile one, then a good one.
        auto e = pantalla(
            {{256, 128, {mosaico(0, 0, 30)}, std::nullopt}, c.cuadro, {256, 128, {mosaico(64, 0, 220)}, std::nullopt}});
        ASSERT_TRUE(aplicados(antes + 1));
        if (c.termina) {
            bool fallo = false;
            for (int i = 0; i < 4000 && !fallo; ++i)
                fallo = !correr(rt.ejecutor(), e->escribir_todo(datos_prueba(16384)));
            EXPECT_TRUE(fallo);
            EXPECT_EQ(ctx->repintados.load(), antes + 1);
            auto l = lienzo();
            ASSERT_TRUE(l);
            EXPECT_EQ(l->ancho, 256u);
            EXPECT_EQ(ctx->creadas().back(), (Rectangulo{0, 0, 256, 128}));
        } else {
            // The stray tile is skipped; the stream goes on.
            ASSERT_TRUE(aplicados(antes + 3));
            auto l = lienzo();
            ASSERT_TRUE(l);
            EXPECT_EQ(l->ancho, 256u);
            EXPECT_LE(distancia(l->pixel(70, 10), 220), 4);
        }
    }
}

// Lines of `texto` that start with `principio`.
int lineas_con(const std::string& texto, std::string_view principio) {
    int n = 0;
    for (size_t i = 0; i < texto.size();) {
        size_t fin = std::min(texto.find('\n', i), texto.size());
        if (std::string_view(texto).substr(i, fin - i).starts_with(principio)) ++n;
        i = fin + 1;
    }
    return n;
}

// The viewer stops on a bad frame with one line on stderr saying why; a
// stream that simply ends says nothing.
TEST_F(Visor, UnCuadroMaloDejaUnaLineaEnStderrYElFinDelFlujoNinguna) {
    ctx->lado_maximo = 2048;
    const std::vector<uint8_t> bueno = marco_de({256, 128, {mosaico(0, 0, 30)}, std::nullopt});
    auto junto = [&](const std::vector<uint8_t>& malo) {
        std::vector<uint8_t> b;
        b.reserve(1 + bueno.size() + malo.size());
        b.push_back(FLUJO_PANTALLA);
        b.insert(b.end(), bueno.begin(), bueno.end());
        b.insert(b.end(), malo.begin(), malo.end());
        return b;
    };
    struct Caso {
        const char* nombre;
        std::vector<uint8_t> bytes;
        int lineas;
    };
    const Caso casos[] = {
        {"lado sobre el tope", junto(marco_de({2049, 100, {}, std::nullopt})), 1},
        {"cuerpo que no se decodifica", junto({3, 0, 0, 0, 0xFF, 0xFF, 0xFF}), 1},
        {"largo sobre el máximo", junto({1, 0, 0, 4}), 1},
        {"marco cortado por el fin", junto({16, 0, 0, 0, 1, 2}), 1},
        {"fin tras un cuadro", junto({}), 0},
    };
    // A pair of its own, with no acceptor: the test hands the stream to the
    // receiver and waits for it to end.
    nodo::ParFalso solo = nodo::crear_par_falso(rt.ejecutor(), LlavePublica(std::array<uint8_t, 32>{3}),
                                                LlavePublica(std::array<uint8_t, 32>{4}));
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        testing::internal::CaptureStderr();
        correr(rt.ejecutor(), [&]() -> boost::asio::awaitable<void> {
            auto e = co_await solo.a->abrir_uni();
            EXPECT_TRUE(e);
            if (!e) co_return;
            EXPECT_TRUE(co_await (*e)->escribir_todo(c.bytes));
            EXPECT_TRUE(co_await (*e)->terminar());
            auto f = co_await solo.b->aceptar_uni();
            EXPECT_TRUE(f);
            if (!f) co_return;
            std::array<uint8_t, 1> tipo{};
            EXPECT_TRUE(co_await (*f)->leer_exacto(tipo));
            co_await recibir_pantalla_para_pruebas(std::move(*f), compartido);
        }());
        const std::string salida = testing::internal::GetCapturedStderr();
        EXPECT_EQ(lineas_con(salida, "pantalla: se dejó de recibir la pantalla: "), c.lineas) << salida;
        EXPECT_EQ(lineas_con(salida, "pantalla: "), c.lineas) << salida;
    }
    solo.a->cerrar(0, "fin");
    solo.b->cerrar(0, "fin");
}

// The varint of `v` appended to `b`.
void varint(std::vector<uint8_t>& b, uint64_t v) {
    do {
        uint8_t c = v & 0x7F;
        v >>= 7;
        b.push_back(v ? c | 0x80 : c);
    } while (v);
}

// A size that no announced display gives is refused before the body is
// read, and makes neither a canvas nor a texture, whatever the texture limit
// allows.
TEST_F(Visor, UnTamanoQueNingunaPantallaAnuncioSeRechazaAntesDeDecodificar) {
    ctx->lado_maximo = 16384;
    // 2 million empty tiles under a forged 2^32-1 square, written by hand.
    std::vector<uint8_t> enorme;
    varint(enorme, UINT32_MAX);
    varint(enorme, UINT32_MAX);
    constexpr size_t MOSAICOS = 2'000'000;
    varint(enorme, MOSAICOS);
    for (size_t i = 0; i < MOSAICOS; ++i) enorme.insert(enorme.end(), {0x80, 0x01, 0x00, 0x00});  // (128, 0), no JPEG
    enorme.push_back(0);
    struct Caso {
        const char* nombre;
        std::vector<uint8_t> cuerpo;
    };
    std::vector<Caso> casos;
    casos.push_back({"16384 × 16384 sin mosaicos", codificar(CuadroPantalla{16384, 16384, {}, std::nullopt})});
    casos.push_back({"el doble de la pantalla y uno más", codificar(CuadroPantalla{3841, 2160, {}, std::nullopt})});
    casos.push_back({"2^32-1 con dos millones de mosaicos", std::move(enorme)});
    constexpr size_t TECHO = 24 * MIB;  // the body is 8 MB; its tiles would take 64 MB more
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const int antes = ctx->repintados.load();
        auto e = pantalla({{256, 128, {mosaico(0, 0, 30)}, std::nullopt}});
        ASSERT_TRUE(aplicados(antes + 1));
        std::vector<uint8_t> marco(4);
        const uint32_t n = uint32_t(c.cuerpo.size());
        for (int i = 0; i < 4; ++i) marco[i] = uint8_t(n >> (8 * i));
        marco.insert(marco.end(), c.cuerpo.begin(), c.cuerpo.end());
        c.cuerpo = {};
        const size_t base = residente();
        reiniciar_pico();
        // Refused once its size came: the rest of the body may find the stream stopped.
        (void)correr(rt.ejecutor(), e->escribir_todo(marco));
        bool fallo = false;
        for (int i = 0; i < 4000 && !fallo; ++i) fallo = !correr(rt.ejecutor(), e->escribir_todo(datos_prueba(16384)));
        EXPECT_TRUE(fallo);
        std::printf("%s: residente %zu MiB, pico %zu MiB\n", c.nombre, base / MIB, pico_residente() / MIB);
        EXPECT_LT(pico_residente(), base + TECHO);
        EXPECT_EQ(ctx->repintados.load(), antes + 1);
        EXPECT_EQ(lienzo()->ancho, 256u);
        EXPECT_EQ(ctx->creadas().back(), (Rectangulo{0, 0, 256, 128}));
    }
    // The largest size the display allows still shows.
    const int antes = ctx->repintados.load();
    auto e = pantalla({{3840, 2160, {mosaico(64, 0, 220)}, std::nullopt}});
    ASSERT_TRUE(aplicados(antes + 1));
    EXPECT_EQ(lienzo()->ancho, 3840u);
}

TEST(FlujoPantalla, ElTamanoCabeEnAlgunaPantallaAnunciada) {
    const std::vector<Pantalla> dos = {{"Display 1", 1440, 900, true}, {"Display 2", 1080, 1920, false}};
    struct Caso {
        uint32_t ancho, alto;
        std::vector<Pantalla> pantallas;
        bool cabe;
    } casos[] = {
        {1440, 900, dos, true},  {2880, 1800, dos, true},                     // a display of two pixels per point
        {2880, 3840, dos, true},                                              // each side within the largest display's
        {2881, 100, dos, false}, {100, 3841, dos, false}, {1, 1, {}, false},  // nothing announced
    };
    for (auto& c : casos)
        EXPECT_EQ(cabe_en_pantallas(c.ancho, c.alto, c.pantallas), c.cabe) << c.ancho << "×" << c.alto;
}

// ---- End to end over fakes, and the helped side's task --------------------

// Shares a fake display service with the capture thread and tells when that
// thread let go of it.
class PantallasVigiladas final : public ServicioPantallas {
public:
    PantallasVigiladas(std::shared_ptr<PantallasFalsas> f, std::shared_ptr<std::atomic<bool>> fin)
        : f_(std::move(f)), fin_(std::move(fin)) {}
    ~PantallasVigiladas() override { *fin_ = true; }
    Resultado<std::vector<IdPantalla>> pantallas(size_t m) override { return f_->pantallas(m); }
    Limites limites(IdPantalla id) override { return f_->limites(id); }
    bool es_principal(IdPantalla id) override { return f_->es_principal(id); }
    uint32_t numero_modelo(IdPantalla id) override { return f_->numero_modelo(id); }
    Resultado<VistaCaptura> capturar(const Limites& r) override { return f_->capturar(r); }

private:
    std::shared_ptr<PantallasFalsas> f_;
    std::shared_ptr<std::atomic<bool>> fin_;
};

PantallaFalsa con_imagen(const ImagenRgba& img) {
    PantallaFalsa p;
    p.id = 1;
    p.limites = {0, 0, double(img.ancho), double(img.alto)};
    p.principal = true;
    p.ancho = img.ancho;
    p.alto = img.alto;
    p.paso = size_t{img.ancho} * 4;
    p.bgra.resize(p.paso * img.alto);
    for (size_t i = 0; i < img.pixeles.size(); i += 4) {
        p.bgra[i] = img.pixeles[i + 2], p.bgra[i + 1] = img.pixeles[i + 1], p.bgra[i + 2] = img.pixeles[i];
        p.bgra[i + 3] = 255;
    }
    return p;
}

struct Ayudado {
    std::shared_ptr<PantallasFalsas> pantallas = std::make_shared<PantallasFalsas>();
    std::shared_ptr<std::atomic<bool>> hilo_terminado = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> detener = std::make_shared<std::atomic<bool>>(false);

    boost::asio::awaitable<Resultado<void>> enviar(std::shared_ptr<nodo::Conexion> c, uint32_t textura_maxima) {
        auto fabrica = [p = pantallas, fin = hilo_terminado]() -> std::shared_ptr<ServicioPantallas> {
            return std::make_shared<PantallasVigiladas>(p, fin);
        };
        return enviar_pantalla(std::move(c), CeldasCaptura{.detener = detener}, textura_maxima, fabrica);
    }
};

// A detached task owns its coroutine's arguments, never a lambda's captures.
boost::asio::awaitable<void> sin_resultado(boost::asio::awaitable<Resultado<void>> tarea) {
    auto r = co_await std::move(tarea);
    (void)r;
}

// Share of pixels within `tolerancia` on every channel.
double parecido(const ImagenRgba& a, const ImagenRgba& b, int tolerancia) {
    if (a.ancho != b.ancho || a.alto != b.alto) return 0;
    size_t bien = 0;
    for (size_t i = 0; i < a.pixeles.size(); i += 4)
        bien += std::abs(a.pixeles[i] - b.pixeles[i]) <= tolerancia &&
                std::abs(a.pixeles[i + 1] - b.pixeles[i + 1]) <= tolerancia &&
                std::abs(a.pixeles[i + 2] - b.pixeles[i + 2]) <= tolerancia;
    return double(bien) / double(a.pixeles.size() / 4);
}

TEST_F(Visor, DeExtremoAExtremoElLienzoYLaTexturaMuestranLaPantalla) {
    const ImagenRgba img = degradado(320, 200, 5);
    Ayudado ayudado;
    ayudado.pantallas->poner({con_imagen(img)});
    auto envio = TareaPropia(lanzar(rt.ejecutor(), sin_resultado(ayudado.enviar(par.a, uint32_t(ctx->lado_maximo)))));
    // The quality-92 pass follows once the screen is still.
    ASSERT_TRUE(esperar([&] {
        auto l = lienzo();
        return l && parecido(*l, img, 8) >= 0.99;
    })) << (lienzo() ? std::to_string(lienzo()->ancho) + "×" + std::to_string(lienzo()->alto) + " " +
                           std::to_string(parecido(*lienzo(), img, 8))
                     : std::string("sin lienzo"));
    // The canvas is painted before the texture step of the same update.
    ASSERT_TRUE(esperar([&] {
        auto l = lienzo();
        auto t = textura();
        return l && t && t->imagen() == *l;
    }));
    envio.abortar();
    EXPECT_TRUE(esperar([&] { return ayudado.hilo_terminado->load(); }));
}

TEST_F(Visor, SiFallaLaEscrituraTerminanLaTareaYElHiloDeCaptura) {
    acceptor.abortar();  // the test takes the stream itself
    Ayudado ayudado;
    ayudado.pantallas->poner({con_imagen(degradado(640, 480, 9))});
    // The screen keeps changing, so updates keep coming.
    std::atomic<bool> parar{false};
    std::thread cambios([&] {
        for (uint8_t n = 0; !parar; ++n) {
            ayudado.pantallas->cambiar(1, [n](PantallaFalsa& p) { std::fill_n(p.bgra.begin(), 4096, n); });
            std::this_thread::sleep_for(10ms);
        }
    });
    testing::internal::CaptureStderr();
    auto r = correr(rt.ejecutor(), [&]() -> boost::asio::awaitable<Resultado<void>> {
        auto enviar = ayudado.enviar(par.a, 4096);
        auto tomar = [&]() -> boost::asio::awaitable<Resultado<void>> {
            auto f = co_await par.b->aceptar_uni();
            if (!f) co_return f.error();
            std::array<uint8_t, 5> principio{};
            auto leido = co_await (*f)->leer_exacto(principio);
            EXPECT_TRUE(leido);
            EXPECT_EQ(principio[0], FLUJO_PANTALLA);
            (*f)->detener(7);  // and dropped
            co_return Resultado<void>{};
        };
        using namespace boost::asio::experimental::awaitable_operators;
        auto [a, b] = co_await (std::move(enviar) && tomar());
        (void)b;
        co_return a;
    }());
    const std::string salida = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r);
    // The sender says once why the stream ended.
    EXPECT_EQ(lineas_con(salida, "pantalla: no se pudo enviar la pantalla: "), 1) << salida;
    EXPECT_EQ(lineas_con(salida, "pantalla: "), 1) << salida;
    EXPECT_TRUE(esperar([&] { return ayudado.hilo_terminado->load(); }));
    parar = true;
    cambios.join();
}

TEST_F(Visor, AbortarLaTareaTerminaElHiloDeCaptura) {
    Ayudado ayudado;
    ayudado.pantallas->poner({con_imagen(degradado(200, 100, 3))});
    auto envio = TareaPropia(lanzar(rt.ejecutor(), sin_resultado(ayudado.enviar(par.a, 4096))));
    ASSERT_TRUE(aplicados(1));
    EXPECT_FALSE(ayudado.hilo_terminado->load());
    envio.abortar();
    EXPECT_TRUE(esperar([&] { return ayudado.hilo_terminado->load(); }, 10s));
}

}  // namespace
}  // namespace brinvel
