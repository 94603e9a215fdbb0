// Tiles encoded in stacks, one encoder start for many: each must be the very
// file the tile alone gives, for every tile size the grid makes, on one
// worker and on eight, and decode back to the picture.
#include "captura/jpeg.hpp"
#include "captura/mosaicos.hpp"
#include "captura/pila_jpeg.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

using namespace brinvel;

namespace {

// Smooth gradients with noise and sharp strokes: chroma differs between
// neighbouring pixels, so a wrong sample or padding changes the output.
ImagenRgba imagen_de_prueba(uint32_t w, uint32_t h, uint32_t semilla) {
    ImagenRgba img(w, h);
    std::mt19937 azar(semilla);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.pixel(x, y);
            const bool trazo = (x / 3 + y / 5) % 7 == 0;
            p[0] = trazo ? 20 : static_cast<uint8_t>(x * 2 + (azar() & 7));
            p[1] = trazo ? 30 : static_cast<uint8_t>(y * 3 + (azar() & 7));
            p[2] = trazo ? 200 : static_cast<uint8_t>((x + y) + (azar() & 7));
            p[3] = static_cast<uint8_t>(azar());  // alpha is not carried
        }
    return img;
}

// Each tile encoded on its own, with a fresh encoder.
std::vector<Mosaico> uno_por_uno(const ImagenRgba& img, std::span<const PosicionMosaico> posiciones, int calidad) {
    std::vector<Mosaico> r;
    for (const auto& p : posiciones) {
        CompresorJpeg solo;
        if (auto m = codificar_mosaico(solo, img, p, calidad)) r.push_back(std::move(*m));
    }
    return r;
}

struct Caso {
    uint32_t ancho, alto;
};

// Sizes whose last tile column and row end inside an MCU, on an MCU edge,
// and on a tile edge, at 4:2:0 (16) and 4:4:4 (8).
constexpr Caso CASOS[] = {{1000, 700}, {130, 70}, {129, 65}, {64, 64}, {200, 56}, {17, 9}, {1, 1}, {1920, 1080}};

}  // namespace

TEST(PilaJpeg, MismosBytesQueCadaMosaicoSolo) {
    for (const auto& c : CASOS) {
        const ImagenRgba img = imagen_de_prueba(c.ancho, c.alto, c.ancho * 7 + c.alto);
        const auto rejilla = posiciones_de_rejilla(img.ancho, img.alto);
        for (int calidad : {CALIDAD_CAMBIO, CALIDAD_REPOSO}) {
            const auto esperado = uno_por_uno(img, rejilla, calidad);
            ASSERT_EQ(esperado.size(), rejilla.size());
            for (unsigned hilos : {1u, 8u}) {
                CodificadorParalelo pool(hilos);
                auto r = pool.codificar_en_paralelo(img, rejilla, calidad);
                ASSERT_TRUE(r);
                ASSERT_EQ(r->size(), esperado.size());
                for (size_t i = 0; i < r->size(); ++i)
                    ASSERT_EQ((*r)[i], esperado[i]) << c.ancho << "×" << c.alto << " calidad " << calidad
                                                    << " mosaico (" << esperado[i].x << ", " << esperado[i].y << ")";
            }
        }
    }
}

TEST(PilaJpeg, SeDecodificanComoLaImagen) {
    // A smooth picture: what JPEG keeps should come back within a few levels.
    ImagenRgba img(1000, 700);
    for (uint32_t y = 0; y < img.alto; ++y)
        for (uint32_t x = 0; x < img.ancho; ++x) {
            uint8_t* p = img.pixel(x, y);
            p[0] = static_cast<uint8_t>(x / 4);
            p[1] = static_cast<uint8_t>(y / 3);
            p[2] = static_cast<uint8_t>(255 - x / 4);
            p[3] = 255;
        }
    CodificadorParalelo pool(8);
    DescompresorJpeg d;
    for (int calidad : {CALIDAD_CAMBIO, CALIDAD_REPOSO}) {
        // Scattered tiles, in stacks of tiles far apart.
        std::vector<PosicionMosaico> posiciones;
        for (const auto& p : posiciones_de_rejilla(img.ancho, img.alto))
            if ((p.x / 64 + p.y / 64) % 3 != 1) posiciones.push_back(p);
        auto r = pool.codificar_en_paralelo(img, posiciones, calidad);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->size(), posiciones.size());
        for (const auto& m : *r) {
            auto t = d.descomprimir(m.jpeg, 64);
            ASSERT_TRUE(t);
            ASSERT_EQ(t->ancho, std::min(64u, img.ancho - m.x));
            ASSERT_EQ(t->alto, std::min(64u, img.alto - m.y));
            int peor = 0;
            for (uint32_t j = 0; j < t->alto; ++j)
                for (uint32_t i = 0; i < t->ancho; ++i)
                    for (int k = 0; k < 3; ++k)
                        peor = std::max(peor, std::abs(int(t->pixel(i, j)[k]) - int(img.pixel(m.x + i, m.y + j)[k])));
            EXPECT_LE(peor, 6) << "calidad " << calidad << " mosaico (" << m.x << ", " << m.y << ")";
        }
    }
}

TEST(PilaJpeg, MasImagenesDeLasQueCabenEnUnaPila) {
    // 64-row pictures: a JPEG holds 1023 of them one under another.
    const ImagenRgba img = imagen_de_prueba(192, 64, 5);
    const AjustesJpeg ajustes{.calidad = CALIDAD_CAMBIO};
    std::vector<const uint8_t*> origenes;
    for (size_t i = 0; i < 1100; ++i) origenes.push_back(img.pixel(uint32_t(i % 3) * 64, 0));
    CompresorJpeg c;
    PilaJpeg pila;
    std::vector<std::vector<uint8_t>> jpegs;
    ASSERT_TRUE(pila.codificar(c, origenes, img.bytes_por_fila(), 64, 64, ajustes, jpegs));
    ASSERT_EQ(jpegs.size(), origenes.size());
    const auto solos = uno_por_uno(img, posiciones_de_rejilla(192, 64), CALIDAD_CAMBIO);
    for (size_t i = 0; i < jpegs.size(); ++i) ASSERT_EQ(jpegs[i], solos[i % 3].jpeg) << "imagen " << i;
    // A height that ends inside an MCU row cannot be stacked.
    EXPECT_FALSE(pila.codificar(c, origenes, img.bytes_por_fila(), 64, 56, ajustes, jpegs));
    EXPECT_TRUE(jpegs.empty());
}
