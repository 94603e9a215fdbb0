// Tile grid, change detection, JPEG settings, worker split, decode and paste.
#include "captura/jpeg.hpp"
#include "captura/mosaicos.hpp"
#include "proto/codificacion.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

using namespace brinvel;

namespace {

// A picture with texture everywhere, so every tile differs from its neighbours.
ImagenRgba imagen_de_prueba(uint32_t w, uint32_t h, uint32_t semilla = 1) {
    ImagenRgba img(w, h);
    std::mt19937 azar(semilla);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.pixel(x, y);
            p[0] = static_cast<uint8_t>(x * 3 + (azar() & 15));
            p[1] = static_cast<uint8_t>(y * 5 + (azar() & 15));
            p[2] = static_cast<uint8_t>((x ^ y) + (azar() & 15));
            p[3] = 255;
        }
    return img;
}

ImagenRgba imagen_lisa(uint32_t w, uint32_t h, std::array<uint8_t, 4> c) {
    ImagenRgba img(w, h);
    for (size_t i = 0; i < img.pixeles.size(); i += 4) std::memcpy(&img.pixeles[i], c.data(), 4);
    return img;
}

std::vector<uint8_t> comprimir(const ImagenRgba& img, int calidad) {
    CompresorJpeg c;
    auto r = c.comprimir(img.pixeles.data(), img.bytes_por_fila(), img.ancho, img.alto, calidad);
    EXPECT_TRUE(r) << r.error().mostrar();
    return r ? *r : std::vector<uint8_t>{};
}

// The marker segments of a JPEG up to the start of scan: marker → payloads.
std::multimap<uint8_t, std::vector<uint8_t>> segmentos(const std::vector<uint8_t>& j) {
    std::multimap<uint8_t, std::vector<uint8_t>> r;
    EXPECT_GE(j.size(), 4u);
    EXPECT_EQ(j[0], 0xFF);
    EXPECT_EQ(j[1], 0xD8);
    size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF) {
        const uint8_t marca = j[i + 1];
        const size_t largo = size_t{j[i + 2]} << 8 | j[i + 3];
        r.emplace(marca, std::vector<uint8_t>(j.begin() + i + 4, j.begin() + i + 2 + largo));
        if (marca == 0xDA) break;
        i += 2 + largo;
    }
    return r;
}

// ITU-T T.81 Annex K tables in natural order, and the zig-zag order.
constexpr std::array<int, 64> LUMINANCIA = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                            14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                            18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                            49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> CROMINANCIA = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                             24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                             99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr std::array<int, 64> ZIGZAG = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                        12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                        35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                        58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

int escalar(int base, int calidad) {
    const int escala = calidad < 50 ? 5000 / calidad : 200 - 2 * calidad;
    return std::clamp((base * escala + 50) / 100, 1, 255);
}

}  // namespace

// ---- Grid -----------------------------------------------------------------

TEST(Rejilla, TamanosImpares) {
    struct Caso {
        uint32_t w, h;
        size_t columnas, filas;
        PosicionMosaico ultima;
    };
    const Caso casos[] = {
        {1000, 700, 16, 11, {960, 640}},    {64, 64, 1, 1, {0, 0}}, {65, 1, 2, 1, {64, 0}}, {1, 129, 1, 3, {0, 128}},
        {1920, 1080, 30, 17, {1856, 1024}},
    };
    for (const auto& c : casos) {
        const auto p = posiciones_de_rejilla(c.w, c.h);
        ASSERT_EQ(p.size(), c.columnas * c.filas) << c.w << "×" << c.h;
        EXPECT_EQ(p.back(), c.ultima) << c.w << "×" << c.h;
        // Row of tiles by row of tiles, left to right.
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_EQ(p[i].x, (i % c.columnas) * 64);
            EXPECT_EQ(p[i].y, (i / c.columnas) * 64);
        }
    }
    EXPECT_TRUE(posiciones_de_rejilla(0, 700).empty());
    EXPECT_TRUE(posiciones_de_rejilla(1000, 0).empty());
}

TEST(Rejilla, MosaicosDelBordeTienenElTamanoQueQueda) {
    const ImagenRgba img = imagen_de_prueba(1000, 700);
    CompresorJpeg c;
    DescompresorJpeg d;
    const struct {
        PosicionMosaico p;
        uint32_t w, h;
    } casos[] = {{{960, 0}, 40, 64}, {{0, 640}, 64, 60}, {{960, 640}, 40, 60}, {{64, 64}, 64, 64}};
    for (const auto& caso : casos) {
        auto m = codificar_mosaico(c, img, caso.p, CALIDAD_CAMBIO);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->x, caso.p.x);
        EXPECT_EQ(m->y, caso.p.y);
        auto t = d.descomprimir(m->jpeg, 64);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->ancho, caso.w);
        EXPECT_EQ(t->alto, caso.h);
    }
    // A position outside the picture is a tile that fails.
    EXPECT_FALSE(codificar_mosaico(c, img, {1000, 0}, CALIDAD_CAMBIO));
}

// ---- Change detection -----------------------------------------------------

TEST(Cambios, SinCambioNoHayMosaicos) {
    const ImagenRgba a = imagen_de_prueba(1000, 700);
    EXPECT_TRUE(mosaicos_cambiados(a, a).empty());
}

TEST(Cambios, UnPixelCambiaSuMosaico) {
    const ImagenRgba previa = imagen_de_prueba(1000, 700);
    const struct {
        uint32_t x, y, canal;
        PosicionMosaico esperado;
    } casos[] = {
        {0, 0, 0, {0, 0}},         {63, 63, 1, {0, 0}},       {64, 0, 2, {64, 0}},
        {999, 699, 0, {960, 640}}, {500, 333, 3, {448, 320}},  // alpha counts too
        {960, 10, 0, {960, 0}},    {10, 699, 1, {0, 640}},
    };
    for (const auto& c : casos) {
        ImagenRgba nueva = previa;
        nueva.pixel(c.x, c.y)[c.canal] ^= 1;
        const auto r = mosaicos_cambiados(nueva, previa);
        ASSERT_EQ(r.size(), 1u) << c.x << "," << c.y;
        EXPECT_EQ(r[0], c.esperado) << c.x << "," << c.y;
    }
}

TEST(Cambios, VariosCambiosEnOrdenDeRejilla) {
    const ImagenRgba previa = imagen_de_prueba(300, 200);
    ImagenRgba nueva = previa;
    nueva.pixel(299, 0)[0] ^= 1;    // (256, 0)
    nueva.pixel(0, 199)[0] ^= 1;    // (0, 192)
    nueva.pixel(100, 70)[0] ^= 1;   // (64, 64)
    nueva.pixel(130, 70)[0] ^= 1;   // (128, 64)
    nueva.pixel(100, 120)[0] ^= 1;  // (64, 64) again
    const std::vector<PosicionMosaico> esperado = {{256, 0}, {64, 64}, {128, 64}, {0, 192}};
    EXPECT_EQ(mosaicos_cambiados(nueva, previa), esperado);
}

TEST(Cambios, OtroTamanoEsTodaLaRejilla) {
    const ImagenRgba previa = imagen_de_prueba(300, 200);
    const ImagenRgba nueva = imagen_de_prueba(200, 300);
    EXPECT_EQ(mosaicos_cambiados(nueva, previa), posiciones_de_rejilla(200, 300));
}

// ---- JPEG settings --------------------------------------------------------

TEST(Jpeg, EncabezadoJfif102SinOtrosSegmentosDeAplicacion) {
    for (int calidad : {CALIDAD_CAMBIO, CALIDAD_REPOSO}) {
        const auto j = comprimir(imagen_de_prueba(64, 64), calidad);
        const std::vector<uint8_t> inicio = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                             0x00, 0x01, 0x02, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};
        ASSERT_GE(j.size(), inicio.size());
        EXPECT_TRUE(std::equal(inicio.begin(), inicio.end(), j.begin())) << "calidad " << calidad;
        const auto s = segmentos(j);
        for (uint8_t m = 0xE1; m <= 0xEF; ++m) EXPECT_EQ(s.count(m), 0u) << "APP" << int(m - 0xE0);
        EXPECT_EQ(s.count(0xE0), 1u);
        EXPECT_EQ(s.count(0xDD), 0u) << "restart interval";
        EXPECT_EQ(s.count(0xC0), 1u) << "baseline";
        EXPECT_EQ(j[j.size() - 2], 0xFF);
        EXPECT_EQ(j.back(), 0xD9);
    }
}

TEST(Jpeg, MuestreoDeCromaSegunCalidad) {
    const struct {
        int calidad;
        uint8_t muestreo_y;
    } casos[] = {{1, 0x22}, {70, 0x22}, {89, 0x22}, {90, 0x11}, {92, 0x11}, {100, 0x11}, {0, 0x22}, {150, 0x11}};
    for (const auto& c : casos) {
        const auto s = segmentos(comprimir(imagen_de_prueba(40, 60), c.calidad));
        const auto& sof = s.find(0xC0)->second;
        // precision, height, width, component count, then (id, sampling, table) × 3
        ASSERT_EQ(sof.size(), 15u);
        EXPECT_EQ(sof[0], 8);
        EXPECT_EQ((sof[1] << 8) | sof[2], 60);
        EXPECT_EQ((sof[3] << 8) | sof[4], 40);
        EXPECT_EQ(sof[5], 3);
        EXPECT_EQ(sof[7], c.muestreo_y) << "calidad " << c.calidad;
        EXPECT_EQ(sof[10], 0x11);
        EXPECT_EQ(sof[13], 0x11);
    }
}

TEST(Jpeg, TablasDeCuantizacionEscaladas) {
    for (int calidad : {CALIDAD_CAMBIO, CALIDAD_REPOSO, 30}) {
        const auto s = segmentos(comprimir(imagen_de_prueba(64, 64), calidad));
        std::map<int, std::vector<uint8_t>> tablas;
        for (auto [it, fin] = s.equal_range(0xDB); it != fin; ++it) {
            const auto& d = it->second;
            for (size_t i = 0; i + 65 <= d.size(); i += 65) {
                ASSERT_EQ(d[i] >> 4, 0) << "8-bit entries";
                tablas[d[i] & 15].assign(d.begin() + i + 1, d.begin() + i + 65);
            }
        }
        ASSERT_EQ(tablas.size(), 2u);
        for (int k = 0; k < 64; ++k) {
            EXPECT_EQ(tablas[0][k], escalar(LUMINANCIA[ZIGZAG[k]], calidad)) << "calidad " << calidad << " k " << k;
            EXPECT_EQ(tablas[1][k], escalar(CROMINANCIA[ZIGZAG[k]], calidad)) << "calidad " << calidad << " k " << k;
        }
    }
    // The named entries: scale 60 at quality 70, 16 at quality 92.
    EXPECT_EQ(escalar(16, 70), 10);
    EXPECT_EQ(escalar(1, 70), 1);
    EXPECT_EQ(escalar(16, 92), 3);
    EXPECT_EQ(escalar(99, 92), 16);
    const auto s70 = segmentos(comprimir(imagen_de_prueba(8, 8), 70));
    EXPECT_EQ(s70.find(0xDB)->second[1], 10);  // luminance DC entry, base 16
    const auto s92 = segmentos(comprimir(imagen_de_prueba(8, 8), 92));
    EXPECT_EQ(s92.find(0xDB)->second[1], 3);
}

TEST(Jpeg, TablasDeHuffmanTipicas) {
    // Class/id, then the 16 code-length counts of ITU-T T.81 K.3.
    const std::map<uint8_t, std::vector<uint8_t>> tipicas = {
        {0x00, {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
        {0x01, {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}},
        {0x10, {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d}},
        {0x11, {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77}},
    };
    const auto s = segmentos(comprimir(imagen_de_prueba(64, 64), CALIDAD_CAMBIO));
    std::map<uint8_t, std::vector<uint8_t>> halladas;
    for (auto [it, fin] = s.equal_range(0xC4); it != fin; ++it) {
        const auto& d = it->second;
        size_t i = 0;
        while (i + 17 <= d.size()) {
            std::vector<uint8_t> bits(d.begin() + i + 1, d.begin() + i + 17);
            size_t n = 0;
            for (auto b : bits) n += b;
            halladas[d[i]] = bits;
            i += 17 + n;
        }
    }
    EXPECT_EQ(halladas, tipicas);
}

TEST(Jpeg, IdaYVueltaConservaElColor) {
    const ImagenRgba img = imagen_lisa(40, 60, {200, 100, 50, 7});
    DescompresorJpeg d;
    for (int calidad : {CALIDAD_CAMBIO, CALIDAD_REPOSO}) {
        auto r = d.descomprimir(comprimir(img, calidad), 64);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->ancho, 40u);
        ASSERT_EQ(r->alto, 60u);
        for (size_t i = 0; i < r->pixeles.size(); i += 4) {
            EXPECT_NEAR(r->pixeles[i], 200, 2);
            EXPECT_NEAR(r->pixeles[i + 1], 100, 2);
            EXPECT_NEAR(r->pixeles[i + 2], 50, 2);
            ASSERT_EQ(r->pixeles[i + 3], 255);  // alpha is not carried
        }
    }
}

TEST(Jpeg, UnaImagenVaciaNoSeCodifica) {
    CompresorJpeg c;
    const uint8_t p[4] = {};
    EXPECT_FALSE(c.comprimir(p, 4, 0, 1, 70));
    EXPECT_FALSE(c.comprimir(p, 4, 1, 0, 70));
    EXPECT_TRUE(c.comprimir(p, 4, 1, 1, 70));  // the object is still usable
}

// ---- Worker split ---------------------------------------------------------

TEST(Reparto, LotesYTrabajadores) {
    const struct {
        size_t n;
        std::optional<unsigned> p;
        size_t tamano, lotes;
    } casos[] = {
        {1, 8, 16, 1},      {16, 8, 16, 1},   {17, 8, 16, 2},   {200, 8, 25, 8}, {200, 64, 25, 8}, {200, {}, 50, 4},
        {8160, 8, 1020, 8}, {510, 1, 510, 1}, {510, 2, 255, 2}, {33, 8, 16, 3},  {0, 8, 0, 0},
    };
    for (const auto& c : casos) {
        const Reparto r = repartir(c.n, c.p);
        EXPECT_EQ(r.tamano_lote, c.tamano) << c.n;
        EXPECT_EQ(r.lotes, c.lotes) << c.n;
    }
}

TEST(Reparto, ProcesadoresDisponibles) {
    const auto p = procesadores_disponibles();
    ASSERT_TRUE(p);
    EXPECT_GE(*p, 1u);
}

TEST(Paralelo, OrdenDeLasPosicionesYMismosBytes) {
    const ImagenRgba img = imagen_de_prueba(1000, 700);
    auto posiciones = posiciones_de_rejilla(img.ancho, img.alto);
    std::shuffle(posiciones.begin(), posiciones.end(), std::mt19937(7));
    posiciones.resize(150);
    std::vector<Mosaico> esperado;
    for (const auto& p : posiciones) {
        CompresorJpeg solo;
        esperado.push_back(codificar_mosaico(solo, img, p, CALIDAD_CAMBIO).value());
    }
    ASSERT_EQ(esperado.size(), posiciones.size());

    CodificadorParalelo pool(8);
    for (int vuelta = 0; vuelta < 3; ++vuelta) {  // the kept workers serve every update
        auto r = pool.codificar_en_paralelo(img, posiciones, CALIDAD_CAMBIO);
        ASSERT_TRUE(r);
        EXPECT_EQ(pool.lotes_ultima_vez_para_pruebas(), 8u);
        EXPECT_EQ(*r, esperado);
    }
    EXPECT_EQ(pool.hilos(), 7u);
    // A small update takes one worker.
    auto r = pool.codificar_en_paralelo(img, std::span(posiciones).first(16), CALIDAD_REPOSO);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 16u);
    EXPECT_EQ(pool.lotes_ultima_vez_para_pruebas(), 1u);
}

TEST(Paralelo, MosaicosQueFallanSeOmiten) {
    const ImagenRgba img = imagen_de_prueba(200, 200);
    std::vector<PosicionMosaico> posiciones = posiciones_de_rejilla(200, 200);  // 16
    posiciones.insert(posiciones.begin() + 3, {500, 0});                        // outside: fails
    posiciones.push_back({0, 0});
    posiciones.push_back({0, 900});  // fails
    CodificadorParalelo pool(4);
    auto r = pool.codificar_en_paralelo(img, posiciones, CALIDAD_CAMBIO);
    ASSERT_TRUE(r);
    EXPECT_EQ(pool.lotes_ultima_vez_para_pruebas(), 2u);
    ASSERT_EQ(r->size(), 17u);
    EXPECT_EQ((*r)[2].x, 128u);
    EXPECT_EQ((*r)[3].x, 192u);
    EXPECT_EQ(r->back().x, 0u);
    EXPECT_EQ(r->back().y, 0u);
    // Nothing to encode gives nothing.
    auto vacio = pool.codificar_en_paralelo(img, {}, CALIDAD_CAMBIO);
    ASSERT_TRUE(vacio);
    EXPECT_TRUE(vacio->empty());
}

// ---- Decoding and pasting -------------------------------------------------

TEST(Pegado, PegaDondeCabeYDevuelveTodo) {
    const ImagenRgba rojo = imagen_lisa(64, 64, {255, 0, 0, 255});
    const ImagenRgba azul = imagen_lisa(32, 20, {0, 0, 255, 255});
    const std::vector<Mosaico> mosaicos = {
        {64, 0, comprimir(rojo, CALIDAD_REPOSO)},
        {0, 64, {0xFF, 0xD8, 0x00, 0x01}},  // not a JPEG
        {128, 64, comprimir(azul, CALIDAD_REPOSO)},
        {1408, 0, comprimir(rojo, CALIDAD_REPOSO)},  // 1472 > 1440: not pasted, still returned
    };
    std::optional<ImagenRgba> lienzo = ImagenRgba(1440, 900);
    const auto d = pegar_mosaicos(mosaicos, lienzo, 1440, 900);
    const auto& r = d.mosaicos;
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].x, 64u);
    EXPECT_EQ(r[1].x, 128u);
    EXPECT_EQ(r[1].ancho, 32u);
    EXPECT_EQ(r[1].alto, 20u);
    ASSERT_EQ(r[1].pixeles.size(), 32u * 20u * 4u);
    EXPECT_NEAR(r[1].pixeles[2], 255, 3);
    EXPECT_EQ(r[2].x, 1408u);

    auto cerca = [](const uint8_t* p, std::array<int, 4> c) {
        for (int i = 0; i < 4; ++i)
            if (std::abs(p[i] - c[i]) > 3) return false;
        return true;
    };
    EXPECT_TRUE(cerca(lienzo->pixel(64, 0), {255, 0, 0, 255}));
    EXPECT_TRUE(cerca(lienzo->pixel(127, 63), {255, 0, 0, 255}));
    EXPECT_TRUE(cerca(lienzo->pixel(128, 64), {0, 0, 255, 255}));
    EXPECT_TRUE(cerca(lienzo->pixel(159, 83), {0, 0, 255, 255}));
    // Untouched around them: the bad tile, the pixels past the small tile, the tile that did not fit.
    for (auto [x, y] : {std::pair{0u, 64u}, {63u, 127u}, {160u, 64u}, {128u, 84u}, {1408u, 0u}, {1439u, 63u}})
        EXPECT_TRUE(cerca(lienzo->pixel(x, y), {0, 0, 0, 0})) << x << "," << y;

    // Without a canvas the tiles are still decoded.
    std::optional<ImagenRgba> ninguno;
    EXPECT_EQ(pegar_mosaicos(mosaicos, ninguno, 1440, 900).mosaicos.size(), 3u);
}

TEST(Pegado, MuchosMosaicosEnOrden) {
    // Enough tiles for several decoding threads; the last one repeats the
    // first position and must win.
    std::vector<Mosaico> mosaicos;
    for (uint32_t i = 0; i < 60; ++i) {
        const auto v = static_cast<uint8_t>(i * 4);
        mosaicos.push_back({(i % 10) * 64, (i / 10) * 64, comprimir(imagen_lisa(64, 64, {v, v, v, 255}), 92)});
    }
    mosaicos.push_back({0, 0, comprimir(imagen_lisa(64, 64, {250, 0, 0, 255}), 92)});
    std::optional<ImagenRgba> lienzo = ImagenRgba(640, 384);
    const auto d = pegar_mosaicos(mosaicos, lienzo, 640, 384);
    ASSERT_EQ(d.mosaicos.size(), 61u);
    for (uint32_t i = 0; i < 60; ++i) {
        EXPECT_EQ(d.mosaicos[i].x, mosaicos[i].x);
        EXPECT_EQ(d.mosaicos[i].y, mosaicos[i].y);
        EXPECT_NEAR(d.mosaicos[i].pixeles[1], i * 4, 2) << i;
        if (i > 0) {
            EXPECT_NEAR(lienzo->pixel(mosaicos[i].x + 5, mosaicos[i].y + 5)[1], i * 4, 2) << i;
        }
    }
    EXPECT_NEAR(lienzo->pixel(5, 5)[0], 250, 3);
    EXPECT_NEAR(lienzo->pixel(5, 5)[1], 0, 3);
}

TEST(Pegado, MosaicoMayorDe64Rechazado) {
    const std::vector<Mosaico> mosaicos = {
        {0, 0, comprimir(imagen_lisa(65, 10, {9, 9, 9, 255}), 70)},
        {0, 0, comprimir(imagen_lisa(10, 65, {9, 9, 9, 255}), 70)},
        {0, 0, comprimir(imagen_lisa(64, 64, {9, 9, 9, 255}), 70)},
    };
    std::optional<ImagenRgba> lienzo = ImagenRgba(200, 200);
    const auto r = pegar_mosaicos(mosaicos, lienzo, 200, 200).mosaicos;
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].ancho, 64u);
    EXPECT_EQ(lienzo->pixel(64, 0)[3], 0);  // the 65-wide tile left no trace
}

TEST(Pegado, EncabezadoGiganteRechazadoSinReservar) {
    // A valid 8×8 JPEG whose frame header claims 60000×60000.
    auto j = comprimir(imagen_lisa(8, 8, {1, 2, 3, 255}), 70);
    size_t i = 2;
    while (!(j[i] == 0xFF && j[i + 1] == 0xC0)) i += 2 + (size_t{j[i + 2]} << 8 | j[i + 3]);
    j[i + 5] = 0xEA, j[i + 6] = 0x60, j[i + 7] = 0xEA, j[i + 8] = 0x60;
    DescompresorJpeg d;
    auto r = d.descomprimir(j, 64);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().mostrar().find("64"), std::string::npos);
    // The same object still decodes good tiles afterwards.
    EXPECT_TRUE(d.descomprimir(comprimir(imagen_lisa(8, 8, {1, 2, 3, 255}), 70), 64));
}

TEST(Pegado, DatosTruncadosODanadosNoRompen) {
    const auto bueno = comprimir(imagen_de_prueba(64, 64), 70);
    DescompresorJpeg d;
    for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{20}, bueno.size() / 2, bueno.size() - 2}) {
        std::vector<uint8_t> corto(bueno.begin(), bueno.begin() + static_cast<long>(n));
        auto r = d.descomprimir(corto, 64);  // a truncated body may decode with grey filler; it must not crash
        if (r) {
            EXPECT_EQ(r->ancho, 64u);
        }
    }
    std::mt19937 azar(3);
    for (int k = 0; k < 200; ++k) {
        auto roto = bueno;
        for (int e = 0; e < 4; ++e) roto[azar() % roto.size()] = static_cast<uint8_t>(azar());
        auto r = d.descomprimir(roto, 64);
        if (r) {
            EXPECT_LE(r->ancho, 64u);
            EXPECT_LE(r->alto, 64u);
            EXPECT_EQ(r->pixeles.size(), size_t{r->ancho} * r->alto * 4);
        }
    }
    EXPECT_TRUE(d.descomprimir(bueno, 64));
}

TEST(Pintar, CreaOReemplazaElLienzo) {
    Lienzo lienzo;
    const std::vector<Mosaico> uno = {{0, 0, comprimir(imagen_lisa(64, 64, {0, 255, 0, 255}), 92)}};
    auto r = pintar_cuadro(uno, lienzo, 1440, 900);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->mosaicos.size(), 1u);
    ASSERT_TRUE(lienzo.imagen);
    EXPECT_EQ(lienzo.imagen->ancho, 1440u);
    EXPECT_GT(lienzo.imagen->pixel(10, 10)[1], 250);
    EXPECT_EQ(lienzo.imagen->pixel(100, 10)[3], 0);  // transparent black elsewhere

    // Same size: the canvas is kept.
    ASSERT_TRUE(pintar_cuadro({}, lienzo, 1440, 900));
    EXPECT_GT(lienzo.imagen->pixel(10, 10)[1], 250);

    // Another size: a fresh empty canvas before the tiles go on.
    ASSERT_TRUE(pintar_cuadro({}, lienzo, 800, 500));
    EXPECT_EQ(lienzo.imagen->ancho, 800u);
    EXPECT_EQ(lienzo.imagen->alto, 500u);
    EXPECT_EQ(lienzo.imagen->pixel(10, 10)[1], 0);

    // A size that cannot be held is an error, not a crash.
    EXPECT_FALSE(bytes_de_imagen(UINT32_MAX, UINT32_MAX));
    EXPECT_EQ(bytes_de_imagen(70000, 70000), size_t{19'600'000'000});
    EXPECT_FALSE(pintar_cuadro({}, lienzo, UINT32_MAX, UINT32_MAX));
}

std::set<std::string> hilos_del_proceso() {
    std::set<std::string> r;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) r.insert(e.path().filename());
    return r;
}

// Decoding runs on kept threads: after the first update the same threads do
// every later one, none is started per update.
TEST(Pintar, DecodificaEnHilosQueSeConservan) {
    const auto procesadores = procesadores_disponibles();
    if (procesadores.value_or(4) < 2) GTEST_SKIP() << "un solo procesador";
    CodificadorParalelo pool(4);
    const ImagenRgba img = imagen_de_prueba(640, 320);
    const auto mosaicos = pool.codificar_en_paralelo(img, posiciones_de_rejilla(640, 320), CALIDAD_CAMBIO).value();
    ASSERT_EQ(mosaicos.size(), 50u);  // more than one chunk of 16

    Lienzo lienzo;
    ASSERT_TRUE(pintar_cuadro(mosaicos, lienzo, 640, 320));
    const auto tras_el_primero = hilos_del_proceso();
    // This thread, the encoder's and the decoder's kept ones.
    EXPECT_GT(tras_el_primero.size(), 1 + pool.hilos());
    for (int i = 0; i < 20; ++i) {
        auto r = pintar_cuadro(mosaicos, lienzo, 640, 320);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->mosaicos.size(), mosaicos.size());
    }
    EXPECT_EQ(hilos_del_proceso(), tras_el_primero);
    // Every tile landed where it belongs.
    DescompresorJpeg d;
    auto ultimo = d.descomprimir(mosaicos.back().jpeg, 64);
    ASSERT_TRUE(ultimo);
    EXPECT_EQ(std::memcmp(lienzo.imagen->pixel(mosaicos.back().x, mosaicos.back().y), ultimo->pixeles.data(), 64 * 4),
              0);
}

// Chunk i always runs on the same thread, chunk 0 on the caller's.
TEST(Trabajadores, MismosHilosEnCadaTrabajo) {
    GrupoTrabajadores grupo;
    std::vector<std::thread::id> primero(4);
    for (int vuelta = 0; vuelta < 20; ++vuelta) {
        std::vector<std::thread::id> quien(4);
        ASSERT_TRUE(grupo.ejecutar(4, [&](size_t i) { quien[i] = std::this_thread::get_id(); }));
        EXPECT_EQ(quien[0], std::this_thread::get_id());
        if (vuelta == 0) primero = quien;
        EXPECT_EQ(quien, primero);
    }
    EXPECT_EQ(grupo.hilos(), 3u);
    EXPECT_EQ(std::set<std::thread::id>(primero.begin(), primero.end()).size(), 4u);
    // A chunk that throws is an error; the group still works afterwards.
    EXPECT_FALSE(grupo.ejecutar(3, [](size_t i) {
        if (i == 2) throw std::runtime_error("x");
    }));
    EXPECT_TRUE(grupo.ejecutar(2, [](size_t) {}));
}

// ---- Wire form ------------------------------------------------------------

TEST(Cuadro, FormaEnElFlujo) {
    const CuadroPantalla sin_puntero{1440, 900, {{64, 0, {0xAA, 0xBB, 0xCC}}}, std::nullopt};
    const std::vector<uint8_t> cuerpo = {0xA0, 0x0B, 0x84, 0x07, 0x01, 0x40, 0x00, 0x03, 0xAA, 0xBB, 0xCC, 0x00};
    EXPECT_EQ(codificar(sin_puntero), cuerpo);
    auto leido = decodificar<CuadroPantalla>(cuerpo);
    ASSERT_TRUE(leido);
    EXPECT_EQ(*leido, sin_puntero);

    // The pointer: marker 1, then x and y as little-endian binary32.
    const CuadroPantalla con_puntero{2, 1, {}, PunteroCuadro{0.5f, -2.0f}};
    const std::vector<uint8_t> esperado = {0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0xC0};
    EXPECT_EQ(codificar(con_puntero), esperado);
    auto otro = decodificar<CuadroPantalla>(esperado);
    ASSERT_TRUE(otro);
    EXPECT_EQ(*otro, con_puntero);

    // A real update survives the trip.
    CodificadorParalelo pool(4);
    const ImagenRgba img = imagen_de_prueba(130, 70);
    const CuadroPantalla real{
        130, 70, pool.codificar_en_paralelo(img, posiciones_de_rejilla(130, 70), CALIDAD_CAMBIO).value(), std::nullopt};
    auto vuelta = decodificar<CuadroPantalla>(codificar(real));
    ASSERT_TRUE(vuelta);
    EXPECT_EQ(*vuelta, real);
}
