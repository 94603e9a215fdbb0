// The capture cycle and loop against in-memory displays.
#include "captura/captura.hpp"
#include "captura/capturador.hpp"
#include "captura/geometria.hpp"
#include "captura/jpeg.hpp"
#include "captura/pantallas.hpp"
#include "captura/transformar.hpp"
#include "dobles/pantallas_falsas.hpp"
#include "dobles/reloj_falso.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>

using namespace brinvel;
using namespace std::chrono_literals;

namespace {

using Instante = Reloj::Instante;
using prueba::RelojFalso;
const Instante T0 = Instante{} + 1000h;

ImagenRgba imagen_de_prueba(uint32_t w, uint32_t h, uint32_t semilla = 1) {
    ImagenRgba img(w, h);
    std::mt19937 azar(semilla);
    for (size_t i = 0; i < img.pixeles.size(); i += 4) {
        img.pixeles[i] = static_cast<uint8_t>(azar());
        img.pixeles[i + 1] = static_cast<uint8_t>(azar());
        img.pixeles[i + 2] = static_cast<uint8_t>(azar());
        img.pixeles[i + 3] = 255;
    }
    return img;
}

// A display showing `img`, as blue, green, red, alpha rows padded to `paso`.
PantallaFalsa pantalla(IdPantalla id, Limites l, const ImagenRgba& img, bool principal = false, size_t relleno = 0) {
    PantallaFalsa p;
    p.id = id;
    p.limites = l;
    p.principal = principal;
    p.modelo = id * 100;
    p.ancho = img.ancho;
    p.alto = img.alto;
    p.paso = size_t{img.ancho} * 4 + relleno;
    p.bgra.assign(p.paso * img.alto, 0xEE);
    for (uint32_t y = 0; y < img.alto; ++y)
        for (uint32_t x = 0; x < img.ancho; ++x) {
            const uint8_t* s = img.pixel(x, y);
            uint8_t* d = &p.bgra[y * p.paso + x * 4];
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        }
    return p;
}

// A flat display of the bounds' size.
PantallaFalsa lisa(IdPantalla id, Limites l, bool principal = false) {
    PantallaFalsa p;
    p.id = id;
    p.limites = l;
    p.principal = principal;
    p.modelo = id;
    return p;
}

// The quality a tile was encoded with, read from its luminance DC quantiser.
int calidad_de(const Mosaico& m) {
    const auto& j = m.jpeg;
    for (size_t i = 2; i + 5 < j.size();) {
        if (j[i] != 0xFF) break;
        if (j[i + 1] == 0xDB) {
            switch (j[i + 5]) {
                case 10:
                    return 70;
                case 3:
                    return 92;
                default:
                    return -j[i + 5];
            }
        }
        i += 2 + (size_t{j[i + 2]} << 8 | j[i + 3]);
    }
    return 0;
}

std::vector<PosicionMosaico> posiciones(const CuadroPantalla& c) {
    std::vector<PosicionMosaico> r;
    for (const auto& m : c.mosaicos) r.push_back({m.x, m.y});
    return r;
}

CuadroPantalla cuadro(ResultadoCiclo r) {
    EXPECT_TRUE(std::holds_alternative<CuadroPantalla>(r)) << "se esperaba un cuadro, índice " << r.index();
    if (auto* c = std::get_if<CuadroPantalla>(&r)) return std::move(*c);
    return {};
}

std::string fallo(const ResultadoCiclo& r) {
    if (auto* f = std::get_if<FalloCiclo>(&r)) return f->error.mostrar();
    return "(sin fallo, índice " + std::to_string(r.index()) + ")";
}

bool sin_envio(const ResultadoCiclo& r) { return std::holds_alternative<SinEnvio>(r); }

}  // namespace

// ---- Geometry -------------------------------------------------------------

TEST(Geometria, AntesDeCapturarEsLaUnidad) { EXPECT_EQ(leer_geometria(), (Geometria{0, 0, 1, 1})); }

TEST(Geometria, ConversionesSaturadas) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double v;
        int32_t i;
        uint32_t u;
    } casos[] = {
        {0, 0, 0},
        {1440.9, 1440, 1440},
        {-200.7, -200, 0},
        {nan, 0, 0},
        {-3e9, INT32_MIN, 0},
        {3e9, INT32_MAX, 3000000000u},
        {5e9, INT32_MAX, UINT32_MAX},
        {std::numeric_limits<double>::infinity(), INT32_MAX, UINT32_MAX},
        {-std::numeric_limits<double>::infinity(), INT32_MIN, 0},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(a_i32_saturado(c.v), c.i) << c.v;
        EXPECT_EQ(a_u32_saturado(c.v), c.u) << c.v;
    }
}

// ---- Display list ---------------------------------------------------------

TEST(Pantallas, PrincipalPrimeroLuegoPorBordeIzquierdo) {
    PantallasFalsas f;
    f.poner({lisa(1, {1440, 0, 1920, 1080}), lisa(2, {-1280, 100, 1280, 1024}), lisa(3, {0, 0, 1440, 900}, true),
             lisa(4, {1440, 500, 800, 600}), lisa(5, {1440.7, 0, 640, 480})});
    // 1, 4 and 5 share the left edge 1440 (5 after dropping its fraction): system order.
    EXPECT_EQ(pantallas_activas(f), (std::vector<IdPantalla>{3, 2, 1, 4, 5}));
}

TEST(Pantallas, ComoSeAnuncian) {
    PantallasFalsas f;
    f.poner({lisa(7, {1440, -200, 1920.6, 1080}), lisa(9, {0, 0, 1440, 900}, true), lisa(8, {-10, 0, -5, 1e12})});
    const std::vector<Pantalla> esperado = {
        {"Display #9", 1440, 900, true},
        {"Display #8", 0, UINT32_MAX, false},
        {"Display #7", 1920, 1080, false},
    };
    EXPECT_EQ(listar_pantallas(f), esperado);
}

TEST(Pantallas, DieciseisComoMaximoYVaciaSiFalla) {
    PantallasFalsas f;
    std::vector<PantallaFalsa> muchas;
    for (IdPantalla i = 0; i < 20; ++i) muchas.push_back(lisa(i, {double(i) * 100, 0, 100, 100}));
    f.poner(muchas);
    EXPECT_EQ(pantallas_activas(f).size(), 16u);
    f.fallar_lista(true);
    EXPECT_TRUE(pantallas_activas(f).empty());
    EXPECT_TRUE(listar_pantallas(f).empty());
}

// ---- Picture steps --------------------------------------------------------

TEST(Transformar, FilasConRellenoYAlfaIndefinida) {
    const ImagenRgba img = imagen_de_prueba(5, 3);
    PantallaFalsa p = pantalla(1, {0, 0, 5, 3}, img, false, 12);
    p.bgra.resize(p.bgra.size() + 7, 0x11);  // bytes after the last whole row
    VistaCaptura v{p.ancho, p.alto, p.paso, p.bgra, false};
    ImagenRgba r;
    ASSERT_TRUE(imagen_de_captura(v, r));
    EXPECT_EQ(r, img);

    for (size_t i = 3; i < p.bgra.size(); i += 4) p.bgra[i] = 0x07;
    v.bytes = p.bgra;
    v.alfa_indefinido = true;
    ASSERT_TRUE(imagen_de_captura(v, r));
    EXPECT_EQ(r, img);  // alpha read as 255
}

TEST(Transformar, BytesInsuficientes) {
    std::vector<uint8_t> bytes(10 * 4 * 3 - 1);
    ImagenRgba r;
    EXPECT_FALSE(imagen_de_captura({10, 3, 40, bytes, false}, r));  // last row incomplete
    EXPECT_FALSE(imagen_de_captura({10, 2, 36, bytes, false}, r));  // rows shorter than the width
    EXPECT_TRUE(imagen_de_captura({10, 2, 40, bytes, false}, r));
    EXPECT_TRUE(imagen_de_captura({0, 0, 0, {}, false}, r));
}

TEST(Transformar, FactorDeReduccion) {
    const struct {
        uint32_t w, h, d, t;
    } casos[] = {{2880, 1800, 2048, 2}, {5120, 2880, 2048, 3}, {2048, 100, 2048, 1}, {2049, 100, 2048, 2},
                 {1920, 1080, 1024, 2}, {100, 3000, 1024, 3},  {1, 1, 1024, 1}};
    for (const auto& c : casos) EXPECT_EQ(factor_de_reduccion(c.w, c.h, c.d), c.t) << c.w << "×" << c.h;
}

TEST(Transformar, ReduccionPorMediasDeBloque) {
    // 7×4 with t = 3: 2×1 output, column 6 and row 3 dropped.
    ImagenRgba img(7, 4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 7; ++x) {
            uint8_t* p = img.pixel(x, y);
            p[0] = static_cast<uint8_t>(x + 10 * y);
            p[1] = static_cast<uint8_t>(x == 6 || y == 3 ? 255 : 1 + (x == 0 && y == 0));
            p[2] = 200;
            p[3] = 3;
        }
    const ImagenRgba r = reducir_por_factor(img, 3);  // max side 7 → t = ceil(7/3) = 3
    ASSERT_EQ(r.ancho, 2u);
    ASSERT_EQ(r.alto, 1u);
    // Block 0: x 0..2, y 0..2 → red mean (0+1+2)+(10..12)+(20..22) = 99 / 9 = 11.
    EXPECT_EQ(r.pixel(0, 0)[0], 11);
    EXPECT_EQ(r.pixel(0, 0)[1], 1);  // 10 / 9 rounded down
    EXPECT_EQ(r.pixel(0, 0)[2], 200);
    EXPECT_EQ(r.pixel(0, 0)[3], 255);
    EXPECT_EQ(r.pixel(1, 0)[0], 14);  // (3+4+5)·3 + 90 = 126 / 9
    EXPECT_EQ(r.pixel(1, 0)[1], 1);   // the dropped column 6 does not count
}

TEST(Transformar, RemuestreoDeAncho) {
    const struct {
        uint32_t w, h, limite, ow, oh;
    } casos[] = {
        {1440, 900, 800, 800, 500}, {1920, 1080, 1280, 1280, 720}, {3000, 1, 640, 640, 1}, {1000, 7, 640, 640, 4}};
    for (const auto& c : casos) {
        ImagenRgba img(c.w, c.h);
        for (size_t i = 0; i < img.pixeles.size(); i += 4)
            img.pixeles[i] = 10, img.pixeles[i + 1] = 130, img.pixeles[i + 2] = 250, img.pixeles[i + 3] = 77;
        auto r = remuestrear_a_ancho(img, c.limite);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->ancho, c.ow);
        EXPECT_EQ(r->alto, c.oh);
        // A flat picture stays flat, alpha included.
        for (size_t i = 0; i < r->pixeles.size(); i += 4) {
            ASSERT_EQ(r->pixeles[i], 10);
            ASSERT_EQ(r->pixeles[i + 1], 130);
            ASSERT_EQ(r->pixeles[i + 2], 250);
            ASSERT_EQ(r->pixeles[i + 3], 77);
        }
    }
    // Halving a stripe pattern averages neighbours.
    ImagenRgba rayas(8, 2);
    for (uint32_t x = 0; x < 8; ++x)
        for (uint32_t y = 0; y < 2; ++y) rayas.pixel(x, y)[0] = x % 2 ? 200 : 0, rayas.pixel(x, y)[3] = 255;
    auto r = remuestrear_a_ancho(rayas, 4);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->alto, 1u);
    for (uint32_t x = 1; x < 3; ++x) EXPECT_NEAR(r->pixel(x, 0)[0], 100, 1);
}

// Expected values worked out by hand from the filter: source indices outside
// the picture are left out (not repeated), weights divided by their sum.
TEST(Transformar, RemuestreoCalculadoAMano) {
    // 4×1 → 2×1: output 0 takes columns 0, 1, 2 with weights .75, .75, .25
    // (/1.75); output 1 takes 1, 2, 3 with .25, .75, .75.
    ImagenRgba cuatro(4, 1);
    const uint8_t px[4][4] = {{0, 10, 7, 255}, {100, 20, 7, 255}, {200, 30, 7, 0}, {255, 40, 7, 0}};
    for (uint32_t x = 0; x < 4; ++x) std::memcpy(cuatro.pixel(x, 0), px[x], 4);
    auto dos = remuestrear_a_ancho(cuatro, 2);
    ASSERT_TRUE(dos);
    ASSERT_EQ(dos->ancho, 2u);
    ASSERT_EQ(dos->alto, 1u);
    const std::vector<uint8_t> esperado_dos = {71, 17, 7, 219, 209, 33, 7, 36};
    EXPECT_EQ(dos->pixeles, esperado_dos);

    // 3×3 → 2×2: along both axes output 0 takes (.625, .375, 0) and output 1
    // (0, .375, .625). Red 40x + 80y, green 200 only in the centre, blue 255
    // in the left column, alpha 255 only at the top-left corner.
    ImagenRgba tres(3, 3);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            uint8_t* p = tres.pixel(x, y);
            p[0] = static_cast<uint8_t>(40 * x + 80 * y);
            p[1] = x == 1 && y == 1 ? 200 : 0;
            p[2] = x == 0 ? 255 : 0;
            p[3] = x == 0 && y == 0 ? 255 : 0;
        }
    auto r = remuestrear_a_ancho(tres, 2);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->ancho, 2u);
    ASSERT_EQ(r->alto, 2u);
    const std::vector<uint8_t> esperado = {
        45,  28, 159, 100, 95,  28, 0, 0,  // 15+30, .375²·200, .625·255, .625²·255
        145, 28, 159, 0,   195, 28, 0, 0,
    };
    EXPECT_EQ(r->pixeles, esperado);

    // Already narrow enough: returned as it is.
    ImagenRgba estrecha(640, 3);
    for (size_t i = 0; i < estrecha.pixeles.size(); ++i) estrecha.pixeles[i] = static_cast<uint8_t>(i * 7);
    for (uint32_t limite : {640u, 800u}) {
        auto igual = remuestrear_a_ancho(estrecha, limite);
        ASSERT_TRUE(igual);
        EXPECT_EQ(*igual, estrecha);
    }
}

// Both sides given: each axis is filtered on its own, the height is never
// derived from the width.
TEST(Transformar, RemuestreoATamanoExacto) {
    // The 4×1 → 2×1 case above turned on its side gives the same numbers.
    ImagenRgba columna(1, 4);
    const uint8_t px[4][4] = {{0, 10, 7, 255}, {100, 20, 7, 255}, {200, 30, 7, 0}, {255, 40, 7, 0}};
    for (uint32_t y = 0; y < 4; ++y) std::memcpy(columna.pixel(0, y), px[y], 4);
    auto dos = remuestrear(columna, 1, 2);
    ASSERT_TRUE(dos);
    EXPECT_EQ(dos->pixeles, (std::vector<uint8_t>{71, 17, 7, 219, 209, 33, 7, 36}));

    GrupoTrabajadores grupo;
    const uint8_t color[4] = {10, 130, 250, 77};
    const struct {
        uint32_t w, h, ow, oh;
    } casos[] = {{1000, 3000, 523, 1568}, {1920, 1080, 1568, 882}, {5000, 2, 1568, 1}, {1569, 1, 1568, 1}, {3, 2, 7, 5},
                 {640, 3, 640, 3}};
    for (const auto& c : casos) {
        ImagenRgba img(c.w, c.h);
        for (size_t i = 0; i < img.pixeles.size(); i += 4) std::memcpy(&img.pixeles[i], color, 4);
        // A few non-flat pixels, so that the threaded run has something to get wrong.
        for (uint32_t x = 0; x < c.w; x += 7) img.pixel(x, c.h / 2)[0] = static_cast<uint8_t>(x * 13);
        auto solo = remuestrear(img, c.ow, c.oh);
        auto repartido = remuestrear(img, c.ow, c.oh, grupo, 4);
        ASSERT_TRUE(solo && repartido) << c.w << "×" << c.h;
        EXPECT_EQ(solo->ancho, c.ow);
        EXPECT_EQ(solo->alto, c.oh);
        EXPECT_EQ(*solo, *repartido) << c.w << "×" << c.h;
        if (c.ow == c.w && c.oh == c.h) {
            EXPECT_EQ(*solo, img);
        }
    }
    ImagenRgba img(4, 4);
    EXPECT_FALSE(remuestrear(img, 0, 2));
    EXPECT_FALSE(remuestrear(img, 2, 0));
    EXPECT_FALSE(remuestrear(ImagenRgba(), 2, 2));
}

bool plana(const ImagenRgba& img, const uint8_t (&color)[4]) {
    uint32_t c;
    std::memcpy(&c, color, 4);
    bool igual = true;
    for (size_t i = 0; i < img.pixeles.size(); i += 4) {
        uint32_t p;
        std::memcpy(&p, &img.pixeles[i], 4);
        igual &= p == c;
    }
    return igual;
}

// Every width limit works for the common screen sizes; these once aborted the
// process inside the library resampler (1366 and 1568 of a 1920 source).
TEST(Transformar, RemuestreoATodoAncho) {
    GrupoTrabajadores grupo;
    const uint8_t color[4] = {10, 130, 250, 77};
    for (const auto& [w, h] : {std::pair{1920u, 1080u}, std::pair{3840u, 2160u}}) {
        ImagenRgba img(w, h);
        for (size_t i = 0; i < img.pixeles.size(); i += 4) std::memcpy(&img.pixeles[i], color, 4);
        for (uint32_t limite = 1; limite <= w; ++limite) {
            const uint32_t alto = std::max<uint32_t>(1, static_cast<uint32_t>(uint64_t{limite} * h / w));
            ASSERT_EQ(alto_para_ancho(img, limite), alto);
            // Each axis' weights: inside the picture, at least one, summing to 1.
            for (const auto& [origen, destino] : {std::pair{w, limite}, std::pair{h, alto}}) {
                const PesosEje p = pesos_triangulo(origen, destino);
                ASSERT_EQ(p.primero.size(), destino);
                for (uint32_t i = 0; i < destino; ++i) {
                    ASSERT_GE(p.cuantos[i], 1u);
                    ASSERT_LE(uint64_t{p.primero[i]} + p.cuantos[i], origen) << origen << "→" << destino;
                    float suma = 0;
                    for (uint32_t k = 0; k < p.cuantos[i]; ++k) suma += p.pesos[p.desde[i] + k];
                    ASSERT_NEAR(suma, 1.0f, 1e-4f) << origen << "→" << destino << " at " << i;
                }
            }
            // The whole resample for the widths at either end, the common
            // ones and a spread between (each one costs a full pass).
            const bool comun = limite == 1280 || limite == 1366 || limite == 1568 || limite == 1600;
            if (!comun && limite > 32 && limite % (w / 40) != 0 && limite < w - 32) continue;
            auto r = remuestrear_a_ancho(img, limite, grupo, 4);
            ASSERT_TRUE(r) << w << "→" << limite;
            ASSERT_EQ(r->ancho, limite);
            ASSERT_EQ(r->alto, alto);
            ASSERT_TRUE(plana(*r, color)) << w << "→" << limite;
        }
    }
}

TEST(Transformar, LimiteDeAncho) {
    const struct {
        uint32_t pedido, limite;
    } casos[] = {{0, 0}, {100, 640}, {640, 640}, {1920, 1920}, {7680, 7680}, {10000, 7680}, {UINT32_MAX, 7680}};
    for (const auto& c : casos) EXPECT_EQ(limite_de_ancho(c.pedido), c.limite) << c.pedido;
}

// ---- One cycle ------------------------------------------------------------

TEST(Ciclo, TamanoSegunTexturaYLimite) {
    const struct {
        uint32_t w, h, textura, ancho_maximo, ow, oh;
    } casos[] = {
        {2048, 1024, 0, 0, 1024, 512},       {2048, 1024, 800, 0, 1024, 512},  {2048, 1024, 1024, 0, 1024, 512},
        {2880, 1800, 2048, 0, 1440, 900},    {5120, 2880, 2048, 0, 1706, 960}, {2048, 100, 2048, 0, 2048, 100},
        {1440, 900, 4096, 1920, 1440, 900},  {1440, 900, 4096, 800, 800, 500}, {1440, 900, 4096, 100, 640, 400},
        {1000, 700, 4096, 10000, 1000, 700},
    };
    for (const auto& c : casos) {
        PantallasFalsas f;
        f.poner({lisa(1, {0, 0, double(c.w), double(c.h)}, true)});
        Capturador cap(f, c.textura, T0, 8);
        const auto cu = cuadro(cap.ciclo(T0, 0, c.ancho_maximo));
        EXPECT_EQ(cu.ancho, c.ow) << c.w << "×" << c.h << " textura " << c.textura << " límite " << c.ancho_maximo;
        EXPECT_EQ(cu.alto, c.oh) << c.w << "×" << c.h << " textura " << c.textura << " límite " << c.ancho_maximo;
        EXPECT_EQ(cu.mosaicos.size(), posiciones_de_rejilla(c.ow, c.oh).size());
        EXPECT_FALSE(cu.puntero);
    }
}

TEST(Ciclo, PrimeraImagenCompletaYLuegoCalidadAltaTrasElReposo) {
    PantallasFalsas f;
    f.poner({pantalla(1, {0, 0, 200, 130}, imagen_de_prueba(200, 130), true)});
    Capturador cap(f, 0, T0, 8);

    const auto primero = cuadro(cap.ciclo(T0, 0, 0));
    EXPECT_EQ(posiciones(primero), posiciones_de_rejilla(200, 130));  // row by row
    for (const auto& m : primero.mosaicos) EXPECT_EQ(calidad_de(m), 70);

    for (auto t : {50ms, 100ms, 349ms}) EXPECT_TRUE(sin_envio(cap.ciclo(T0 + t, 0, 0))) << t.count();

    const auto reposo = cuadro(cap.ciclo(T0 + 350ms, 0, 0));
    // The pending set comes out by x, then y.
    const std::vector<PosicionMosaico> por_columnas = {{0, 0},     {0, 64},   {0, 128},  {64, 0},
                                                       {64, 64},   {64, 128}, {128, 0},  {128, 64},
                                                       {128, 128}, {192, 0},  {192, 64}, {192, 128}};
    EXPECT_EQ(posiciones(reposo), por_columnas);
    for (const auto& m : reposo.mosaicos) EXPECT_EQ(calidad_de(m), 92);
    EXPECT_TRUE(cap.pendientes().empty());

    for (auto t : {400ms, 1000ms, 60000ms}) EXPECT_TRUE(sin_envio(cap.ciclo(T0 + t, 0, 0))) << t.count();
}

TEST(Ciclo, UnPixelCambiadoEsUnMosaico) {
    PantallasFalsas f;
    const ImagenRgba base = imagen_de_prueba(1000, 700);
    f.poner({pantalla(1, {0, 0, 1000, 700}, base, true)});
    Capturador cap(f, 0, T0, 8);
    ASSERT_EQ(cuadro(cap.ciclo(T0, 0, 0)).mosaicos.size(), 16u * 11u);
    ASSERT_EQ(cuadro(cap.ciclo(T0 + 400ms, 0, 0)).mosaicos.size(), 16u * 11u);  // quality pass

    ImagenRgba cambiada = base;
    cambiada.pixel(999, 699)[1] ^= 0x40;
    f.poner({pantalla(1, {0, 0, 1000, 700}, cambiada, true)});
    const auto uno = cuadro(cap.ciclo(T0 + 1000ms, 0, 0));
    ASSERT_EQ(uno.mosaicos.size(), 1u);
    EXPECT_EQ(uno.mosaicos[0].x, 960u);
    EXPECT_EQ(uno.mosaicos[0].y, 640u);
    EXPECT_EQ(calidad_de(uno.mosaicos[0]), 70);
    DescompresorJpeg d;
    auto t = d.descomprimir(uno.mosaicos[0].jpeg, 64);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->ancho, 40u);
    EXPECT_EQ(t->alto, 60u);

    EXPECT_TRUE(sin_envio(cap.ciclo(T0 + 1349ms, 0, 0)));
    const auto alta = cuadro(cap.ciclo(T0 + 1350ms, 0, 0));
    ASSERT_EQ(alta.mosaicos.size(), 1u);
    EXPECT_EQ(alta.mosaicos[0].x, 960u);
    EXPECT_EQ(calidad_de(alta.mosaicos[0]), 92);
}

TEST(Ciclo, CambiosSeguidosAplazanLaCalidadAlta) {
    PantallasFalsas f;
    ImagenRgba img = imagen_de_prueba(256, 64);
    f.poner({pantalla(1, {0, 0, 256, 64}, img, true)});
    Capturador cap(f, 0, T0, 8);
    cuadro(cap.ciclo(T0, 0, 0));
    // A change every 300 ms: tiles at quality 70 only, pending tiles pile up.
    for (int i = 1; i <= 5; ++i) {
        img.pixel(static_cast<uint32_t>(64 * (i % 4)), 0)[0] ^= 1;
        f.poner({pantalla(1, {0, 0, 256, 64}, img, true)});
        const auto c = cuadro(cap.ciclo(T0 + i * 300ms, 0, 0));
        ASSERT_EQ(c.mosaicos.size(), 1u);
        EXPECT_EQ(calidad_de(c.mosaicos[0]), 70);
        EXPECT_TRUE(sin_envio(cap.ciclo(T0 + i * 300ms + 150ms, 0, 0)));
    }
    const auto alta = cuadro(cap.ciclo(T0 + 1500ms + 350ms, 0, 0));
    EXPECT_EQ(alta.mosaicos.size(), 4u);  // every tile of the first picture is still pending
    for (const auto& m : alta.mosaicos) EXPECT_EQ(calidad_de(m), 92);
}

TEST(Ciclo, CambioDePantallaYDeIndice) {
    PantallasFalsas f;
    f.poner({lisa(1, {0, 0, 1440, 900}, true), lisa(2, {1440, -200, 1920, 1080})});
    Capturador cap(f, 4096, T0, 8);
    EXPECT_EQ(cuadro(cap.ciclo(T0, 0, 0)).ancho, 1440u);
    EXPECT_EQ(leer_geometria(), (Geometria{0, 0, 1440, 900}));
    // Index 0 again: nothing new.
    EXPECT_TRUE(sin_envio(cap.ciclo(T0 + 50ms, 0, 0)));

    const auto segunda = cuadro(cap.ciclo(T0 + 100ms, 1, 0));
    EXPECT_EQ(segunda.ancho, 1920u);
    EXPECT_EQ(segunda.mosaicos.size(), 30u * 17u);
    EXPECT_EQ(leer_geometria(), (Geometria{1440, -200, 1920, 1080}));
    // The pending set now holds only the second display's tiles.
    EXPECT_EQ(cap.pendientes().size(), 30u * 17u);

    // An index past the list takes the last display; the change of index is a new picture.
    const auto mas_alla = cuadro(cap.ciclo(T0 + 150ms, 5, 0));
    EXPECT_EQ(mas_alla.ancho, 1920u);
    EXPECT_EQ(mas_alla.mosaicos.size(), 30u * 17u);
    EXPECT_EQ(f.capturas().back(), (Limites{1440, -200, 1920, 1080}));
    EXPECT_TRUE(sin_envio(cap.ciclo(T0 + 200ms, 5, 0)));
}

TEST(Ciclo, CambioDeTamanoEsImagenCompleta) {
    PantallasFalsas f;
    f.poner({lisa(1, {0, 0, 1920, 1080}, true)});
    Capturador cap(f, 4096, T0, 8);
    cuadro(cap.ciclo(T0, 0, 0));
    EXPECT_EQ(cap.pendientes().size(), 510u);

    // The display's mode changes.
    f.poner({lisa(1, {0, 0, 1280, 720}, true)});
    const auto nueva = cuadro(cap.ciclo(T0 + 100ms, 0, 0));
    EXPECT_EQ(nueva.ancho, 1280u);
    EXPECT_EQ(nueva.mosaicos.size(), 20u * 12u);
    EXPECT_EQ(cap.pendientes().size(), 240u);

    // The width limit changes the picture's size too.
    const auto limitada = cuadro(cap.ciclo(T0 + 200ms, 0, 800));
    EXPECT_EQ(limitada.ancho, 800u);
    EXPECT_EQ(limitada.alto, 450u);
    EXPECT_EQ(limitada.mosaicos.size(), 13u * 8u);
    EXPECT_EQ(cap.pendientes().size(), 104u);
    const auto alta = cuadro(cap.ciclo(T0 + 600ms, 0, 800));
    EXPECT_EQ(alta.mosaicos.size(), 104u);
    EXPECT_EQ(calidad_de(alta.mosaicos.front()), 92);
}

TEST(Ciclo, Fallos) {
    PantallasFalsas f;
    Capturador cap(f, 0, T0, 8);
    EXPECT_EQ(fallo(cap.ciclo(T0, 0, 0)), "no hay pantalla que capturar");
    f.fallar_lista(true);
    EXPECT_EQ(fallo(cap.ciclo(T0 + 550ms, 0, 0)), "no hay pantalla que capturar");
    f.fallar_lista(false);

    // An empty list is taken again at the next cycle.
    f.poner({pantalla(1, {0, 0, 100, 100}, imagen_de_prueba(100, 100), true)});
    ASSERT_EQ(cuadro(cap.ciclo(T0 + 1100ms, 0, 0)).mosaicos.size(), 4u);
    EXPECT_EQ(f.listados(), 3u);

    f.cambiar(1, [](PantallaFalsa& p) { p.fallo = "Failed to copy data"; });
    EXPECT_EQ(fallo(cap.ciclo(T0 + 1150ms, 0, 0)), "no se pudo capturar la pantalla: Failed to copy data");
    f.cambiar(1, [](PantallaFalsa& p) {
        p.fallo.reset();
        p.bgra.resize(p.bgra.size() - 1);
    });
    EXPECT_EQ(fallo(cap.ciclo(T0 + 1700ms, 0, 0)),
              "no se pudo capturar la pantalla: los bytes capturados no forman una imagen");

    // The previous picture and the pending set survived: the same screen is
    // no new picture, and after the stillness comes the quality pass.
    f.poner({pantalla(1, {0, 0, 100, 100}, imagen_de_prueba(100, 100), true)});
    const auto alta = cuadro(cap.ciclo(T0 + 2300ms, 0, 0));
    EXPECT_EQ(alta.mosaicos.size(), 4u);
    EXPECT_EQ(calidad_de(alta.mosaicos[0]), 92);
}

TEST(Ciclo, LaListaSeRenuevaCadaCincoSegundos) {
    PantallasFalsas f;
    f.poner({lisa(1, {0, 0, 640, 480}, true)});
    Capturador cap(f, 0, T0, 8);
    for (int i = 0; i <= 100; ++i) cap.ciclo(T0 + i * 50ms, 1, 0);  // up to 5 s: one listing
    EXPECT_EQ(f.listados(), 1u);
    EXPECT_EQ(f.capturas().back(), (Limites{0, 0, 640, 480}));

    // A display plugged in shows at the first listing older than 5 s;
    // index 1 then means that display.
    f.poner({lisa(1, {0, 0, 640, 480}, true), lisa(2, {640, 0, 800, 600})});
    cap.ciclo(T0 + 5000ms, 1, 0);
    EXPECT_EQ(f.capturas().back(), (Limites{0, 0, 640, 480}));
    const auto nueva = cuadro(cap.ciclo(T0 + 5050ms, 1, 0));
    EXPECT_EQ(f.listados(), 2u);
    EXPECT_EQ(nueva.ancho, 800u);
    EXPECT_EQ(nueva.mosaicos.size(), 130u);

    // Unplugged again: the index falls back to the last display.
    f.poner({lisa(1, {0, 0, 640, 480}, true)});
    cap.ciclo(T0 + 10100ms, 1, 0);
    EXPECT_EQ(f.listados(), 3u);
    EXPECT_EQ(f.capturas().back(), (Limites{0, 0, 640, 480}));
}

TEST(Ciclo, ImagenSinLadoNoManda) {
    PantallasFalsas f;
    f.poner({lisa(1, {0, 0, 1, 5000}, true)});  // t = 5: 0 × 1000
    Capturador cap(f, 0, T0, 8);
    EXPECT_TRUE(sin_envio(cap.ciclo(T0, 0, 0)));
    EXPECT_TRUE(sin_envio(cap.ciclo(T0 + 1s, 0, 0)));
}

// ---- The loop -------------------------------------------------------------

namespace {

struct Enviado {
    std::chrono::milliseconds cuando;
    CuadroPantalla cuadro;
};

struct Bucle {
    CeldasCaptura celdas;
    std::vector<Enviado> enviados;

    void parar_en(RelojFalso& reloj, std::chrono::milliseconds t) {
        reloj.al_dormir = [this, t](std::chrono::milliseconds ahora) {
            if (ahora >= t) celdas.detener->store(true);
        };
    }
    void correr(PantallasFalsas& f, RelojFalso& reloj, uint32_t textura = 0) {
        repetir_ciclos(
            celdas, textura,
            [&](CuadroPantalla&& c) {
                enviados.push_back({reloj.transcurrido(), std::move(c)});
                return true;
            },
            f, reloj);
    }
};

}  // namespace

TEST(Bucle, PantallaQuietaDaDosCuadros) {
    PantallasFalsas f;
    f.poner({pantalla(1, {0, 0, 200, 130}, imagen_de_prueba(200, 130), true)});
    RelojFalso reloj;
    Bucle b;
    b.parar_en(reloj, 3000ms);
    b.correr(f, reloj);
    ASSERT_EQ(b.enviados.size(), 2u);
    EXPECT_EQ(b.enviados[0].cuando, 0ms);
    EXPECT_EQ(calidad_de(b.enviados[0].cuadro.mosaicos[0]), 70);
    EXPECT_EQ(b.enviados[1].cuando, 350ms);
    EXPECT_EQ(b.enviados[1].cuadro.mosaicos.size(), 12u);
    EXPECT_EQ(calidad_de(b.enviados[1].cuadro.mosaicos[0]), 92);
    // One capture every 50 ms for 3 s.
    EXPECT_EQ(reloj.suenos, std::vector<std::chrono::milliseconds>(60, 50ms));
    EXPECT_EQ(f.capturas().size(), 60u);
}

TEST(Bucle, UnCambioYSuPasadaDeCalidad) {
    PantallasFalsas f;
    ImagenRgba img = imagen_de_prueba(200, 130);
    f.poner({pantalla(1, {0, 0, 200, 130}, img, true)});
    RelojFalso reloj;
    Bucle b;
    reloj.al_dormir = [&](std::chrono::milliseconds t) {
        if (t == 1000ms) {
            img.pixel(130, 70)[2] ^= 0x10;
            f.poner({pantalla(1, {0, 0, 200, 130}, img, true)});
        }
        if (t >= 2000ms) b.celdas.detener->store(true);
    };
    b.correr(f, reloj);
    ASSERT_EQ(b.enviados.size(), 4u);
    EXPECT_EQ(b.enviados[2].cuando, 1000ms);
    EXPECT_EQ(posiciones(b.enviados[2].cuadro), (std::vector<PosicionMosaico>{{128, 64}}));
    EXPECT_EQ(calidad_de(b.enviados[2].cuadro.mosaicos[0]), 70);
    EXPECT_EQ(b.enviados[3].cuando, 1350ms);
    EXPECT_EQ(posiciones(b.enviados[3].cuadro), (std::vector<PosicionMosaico>{{128, 64}}));
    EXPECT_EQ(calidad_de(b.enviados[3].cuadro.mosaicos[0]), 92);
}

// With repaint reports: nothing is grabbed while nothing is repainted; a
// repainted area is grabbed and only its rows' bands are compared; the
// quality pass comes from the last picture without another grab.
TEST(Bucle, ConDanosSoloSeCapturaLoRepintado) {
    PantallasFalsas f;
    ImagenRgba img = imagen_de_prueba(200, 130);
    f.poner({pantalla(1, {0, 0, 200, 130}, img, true)});
    f.con_danos();
    RelojFalso reloj;
    Bucle b;
    size_t capturas_quieta = 0;
    reloj.al_dormir = [&](std::chrono::milliseconds t) {
        if (t == 1000ms) {
            capturas_quieta = f.capturas().size();
            // Two changes; only the first one's area is reported.
            img.pixel(130, 70)[2] ^= 0x10;
            img.pixel(10, 10)[2] ^= 0x10;
            f.poner({pantalla(1, {0, 0, 200, 130}, img, true)});
            f.danar({129, 69, 3, 3});
        }
        if (t == 1500ms) f.danar({300, 0, 10, 10});  // off this display
        if (t >= 2000ms) b.celdas.detener->store(true);
    };
    b.correr(f, reloj);
    // The first picture needs one grab, its quality pass none.
    EXPECT_EQ(capturas_quieta, 1u);
    EXPECT_EQ(f.capturas().size(), 2u);
    ASSERT_EQ(b.enviados.size(), 4u);
    EXPECT_EQ(b.enviados[1].cuando, 350ms);
    EXPECT_EQ(b.enviados[1].cuadro.mosaicos.size(), 12u);
    EXPECT_EQ(calidad_de(b.enviados[1].cuadro.mosaicos[0]), 92);
    EXPECT_EQ(b.enviados[2].cuando, 1000ms);
    EXPECT_EQ(posiciones(b.enviados[2].cuadro), (std::vector<PosicionMosaico>{{128, 64}}));
    EXPECT_EQ(b.enviados[3].cuando, 1350ms);
    EXPECT_EQ(posiciones(b.enviados[3].cuadro), (std::vector<PosicionMosaico>{{128, 64}}));
    EXPECT_EQ(calidad_de(b.enviados[3].cuadro.mosaicos[0]), 92);
    // The 50 ms rhythm is kept.
    EXPECT_EQ(reloj.suenos, std::vector<std::chrono::milliseconds>(40, 50ms));
}

// A still screen with repaint reports costs the display service nothing
// per cycle: its bounds are asked with the list, every 5 s, and a change of
// bounds that repainted nothing is seen then.
TEST(Bucle, ConDanosLosLimitesSePidenConLaLista) {
    PantallasFalsas f;
    f.poner({pantalla(1, {0, 0, 200, 130}, imagen_de_prueba(200, 130), true)});
    f.con_danos();
    RelojFalso reloj;
    Bucle b;
    size_t pedidos_quieta = 0;
    reloj.al_dormir = [&](std::chrono::milliseconds t) {
        if (t == 4000ms) {
            pedidos_quieta = f.limites_pedidos();
            f.poner({pantalla(1, {0, 0, 256, 130}, imagen_de_prueba(256, 130), true)});
        }
        if (t >= 12000ms) b.celdas.detener->store(true);
    };
    b.correr(f, reloj);
    EXPECT_EQ(pedidos_quieta, 1u);
    EXPECT_LE(f.limites_pedidos(), 4u);
    ASSERT_EQ(b.enviados.size(), 4u);
    EXPECT_EQ(b.enviados[2].cuadro.ancho, 256u);
    EXPECT_GE(b.enviados[2].cuando, 4000ms);
    EXPECT_LE(b.enviados[2].cuando, 5050ms);
    EXPECT_EQ(reloj.suenos, std::vector<std::chrono::milliseconds>(240, 50ms));
}

TEST(Danos, FilasDeLaImagen) {
    const Limites pantalla{100, 200, 400, 300};
    const struct {
        Danos danos;
        uint32_t alto;
        std::optional<std::pair<uint32_t, uint32_t>> filas;
    } casos[] = {
        {Danos::completos(), 300, std::nullopt},
        {{}, 300, std::pair<uint32_t, uint32_t>{0, 0}},
        {{false, {{100, 200, 10, 10}}}, 300, std::pair<uint32_t, uint32_t>{0, 12}},
        {{false, {{150, 390, 10, 20}}}, 300, std::pair<uint32_t, uint32_t>{188, 212}},
        {{false, {{150, 390, 10, 20}}}, 150, std::pair<uint32_t, uint32_t>{93, 107}},   // a picture at half size
        {{false, {{150, 490, 10, 50}}}, 300, std::pair<uint32_t, uint32_t>{288, 300}},  // past the bottom edge
        {{false, {{0, 390, 100, 20}}}, 300, std::pair<uint32_t, uint32_t>{0, 0}},       // beside the display
        {{false, {{150, 210, 5, 5}, {150, 480, 5, 5}}}, 300, std::pair<uint32_t, uint32_t>{8, 287}},
    };
    for (const auto& c : casos) EXPECT_EQ(filas_danadas(c.danos, pantalla, c.alto), c.filas);
}

TEST(Bucle, RitmoSegunLoQueTardaElCiclo) {
    const struct {
        std::chrono::milliseconds coste;
        std::vector<std::chrono::milliseconds> suenos;
    } casos[] = {
        {0ms, {50ms, 50ms, 50ms}},
        {10ms, {40ms, 40ms, 40ms}},
        {49ms, {1ms, 1ms, 1ms}},
        {50ms, {}},  // a slow cycle is not padded
        {80ms, {}},
    };
    for (const auto& caso : casos) {
        PantallasFalsas f;
        f.poner({lisa(1, {0, 0, 64, 64}, true)});
        RelojFalso reloj(caso.coste);
        Bucle b;
        // One reading at the start, then two per cycle: stop after the third.
        reloj.al_leer = [&](int n) {
            if (n == 7) b.celdas.detener->store(true);
        };
        b.correr(f, reloj);
        EXPECT_EQ(f.capturas().size(), 3u);
        EXPECT_EQ(reloj.suenos, caso.suenos) << caso.coste.count();
    }
}

TEST(Bucle, FalloEscribeUnaLineaYEspera) {
    PantallasFalsas f;  // no display at all
    RelojFalso reloj;
    Bucle b;
    b.parar_en(reloj, 1000ms);
    testing::internal::CaptureStderr();
    b.correr(f, reloj);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no hay pantalla que capturar\nno hay pantalla que capturar\n");
    EXPECT_TRUE(b.enviados.empty());
    // 500 ms each, and no pacing on top: the failed cycle already took longer than 50 ms.
    EXPECT_EQ(reloj.suenos, (std::vector<std::chrono::milliseconds>{500ms, 500ms}));
    EXPECT_EQ(f.listados(), 2u);

    // A failing capture: its line, then back to work when it recovers.
    f.poner({lisa(1, {0, 0, 64, 64}, true)});
    f.cambiar(1, [](PantallaFalsa& p) { p.fallo = "Failed to copy data"; });
    RelojFalso otro;
    Bucle c;
    otro.al_dormir = [&](std::chrono::milliseconds t) {
        if (t == 500ms) f.cambiar(1, [](PantallaFalsa& p) { p.fallo.reset(); });
        if (t >= 600ms) c.celdas.detener->store(true);
    };
    testing::internal::CaptureStderr();
    c.correr(f, otro);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "no se pudo capturar la pantalla: Failed to copy data\n");
    EXPECT_EQ(otro.suenos, (std::vector<std::chrono::milliseconds>{500ms, 50ms, 50ms}));
    ASSERT_EQ(c.enviados.size(), 1u);
    EXPECT_EQ(c.enviados[0].cuando, 500ms);
}

TEST(Bucle, PantallaYAnchoSeLeenEnCadaCiclo) {
    PantallasFalsas f;
    f.poner({lisa(1, {0, 0, 1440, 900}, true), lisa(2, {1440, 0, 1920, 1080})});
    RelojFalso reloj;
    Bucle b;
    reloj.al_dormir = [&](std::chrono::milliseconds t) {
        if (t == 100ms) b.celdas.indice_pantalla->store(1);
        if (t == 200ms) b.celdas.ancho_maximo->store(800);
        if (t == 300ms) b.celdas.ancho_maximo->store(0);
        if (t == 400ms) b.celdas.indice_pantalla->store(7);
        if (t >= 450ms) b.celdas.detener->store(true);
    };
    b.correr(f, reloj, 4096);
    std::vector<std::pair<std::chrono::milliseconds, uint32_t>> anchos;
    for (const auto& e : b.enviados) anchos.emplace_back(e.cuando, e.cuadro.ancho);
    // Index 7 of two displays is the second one; a new index is still a new picture.
    const std::vector<std::pair<std::chrono::milliseconds, uint32_t>> esperado = {
        {0ms, 1440}, {100ms, 1920}, {200ms, 800}, {300ms, 1920}, {400ms, 1920}};
    EXPECT_EQ(anchos, esperado);
}

TEST(Bucle, DetenidoOSinReceptor) {
    PantallasFalsas f;
    f.poner({lisa(1, {0, 0, 64, 64}, true)});
    {
        RelojFalso reloj;
        Bucle b;
        b.celdas.detener->store(true);
        b.correr(f, reloj);
        EXPECT_TRUE(f.capturas().empty());
        EXPECT_TRUE(b.enviados.empty());
    }
    // Nobody receives: the loop ends at its first update, without waiting.
    RelojFalso reloj;
    Bucle b;
    repetir_ciclos(
        b.celdas, 0, [](CuadroPantalla&&) { return false; }, f, reloj);
    EXPECT_EQ(f.capturas().size(), 1u);
    EXPECT_TRUE(reloj.suenos.empty());
}

TEST(Bucle, ColaDeUnCuadro) {
    PantallasFalsas f;
    f.poner({lisa(1, {0, 0, 64, 64}, true)});
    RelojFalso reloj;
    // A screen that changes before every cycle.
    reloj.al_dormir = [&](std::chrono::milliseconds) { f.cambiar(1, [](PantallaFalsa& p) { ++p.color; }); };
    auto [emisor, receptor] = cola<CuadroPantalla>(1);
    Bucle b;
    std::thread hilo([&, e = std::move(emisor)]() mutable { bucle_captura({b.celdas, std::move(e), 0}, f, reloj); });
    // Nobody takes the first update: the loop makes a second and waits with it.
    for (int i = 0; i < 5000 && f.capturas().size() < 2; ++i) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(f.capturas().size(), 2u);
    for (int i = 0; i < 3; ++i) {
        auto c = receptor.recibir_bloqueando();
        ASSERT_TRUE(c);
        EXPECT_EQ(c->mosaicos.size(), 1u);
    }
    // Closing the queue ends the loop at its next update.
    receptor.cerrar();
    hilo.join();
    EXPECT_FALSE(b.celdas.detener->load());
}
