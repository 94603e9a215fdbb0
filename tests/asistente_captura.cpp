// The assistant's screen capture: sizes, the JPEG's own structure read back
// from its bytes, its fidelity, and the empty cases.
#include "captura/jpeg.hpp"
#include "consola/captura_ia.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace brinvel;

namespace {

ImagenRgba degradado(uint32_t w, uint32_t h) {
    ImagenRgba img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.pixel(x, y);
            p[0] = static_cast<uint8_t>(x * 255 / std::max(1u, w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / std::max(1u, h - 1));
            p[2] = static_cast<uint8_t>((x + y) / 8);
            p[3] = 255;
        }
    return img;
}

TEST(CapturaIa, Tamanos) {
    struct Caso {
        uint32_t w, h, ew, eh;
    };
    for (auto c : std::vector<Caso>{{1920, 1080, 1568, 882},
                                    {3840, 2160, 1568, 882},
                                    {2880, 1800, 1568, 980},
                                    {1000, 3000, 523, 1568},
                                    {1440, 900, 1440, 900},
                                    {1568, 1000, 1568, 1000},
                                    {1569, 1, 1568, 1},
                                    {5000, 2, 1568, 1}}) {
        EXPECT_EQ(tamano_captura(c.w, c.h), std::make_pair(c.ew, c.eh)) << c.w << "×" << c.h;
    }
}

// The markers of a JPEG file up to its scan: kind → payload.
std::vector<std::pair<uint8_t, std::vector<uint8_t>>> segmentos(const std::vector<uint8_t>& j) {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> r;
    size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF) {
        const uint8_t tipo = j[i + 1];
        const size_t largo = (size_t{j[i + 2]} << 8) | j[i + 3];
        r.emplace_back(tipo, std::vector<uint8_t>(j.begin() + static_cast<long>(i) + 4,
                                                  j.begin() + static_cast<long>(i + 2 + largo)));
        if (tipo == 0xDA) break;
        i += 2 + largo;
    }
    return r;
}

TEST(CapturaIa, EstructuraDelJpeg) {
    auto jpeg = jpeg_para_ia(degradado(1440, 900));
    ASSERT_TRUE(jpeg);
    ASSERT_GE(jpeg->size(), 4u);
    EXPECT_EQ((*jpeg)[0], 0xFF);
    EXPECT_EQ((*jpeg)[1], 0xD8);
    auto segs = segmentos(*jpeg);
    ASSERT_FALSE(segs.empty());
    // APP0 JFIF, density 1:1 without units.
    ASSERT_EQ(segs[0].first, 0xE0);
    const auto& app0 = segs[0].second;
    EXPECT_EQ(std::string(app0.begin(), app0.begin() + 5), std::string("JFIF\0", 5));
    EXPECT_EQ(app0[7], 0);  // units
    EXPECT_EQ((app0[8] << 8) | app0[9], 1);
    EXPECT_EQ((app0[10] << 8) | app0[11], 1);

    // Annex K tables scaled by (v·40+50)/100 for quality 80, in zig-zag order.
    const int luminancia[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    const int crominancia[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                 24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
    const int zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                            41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                            30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    auto escalar = [](int v) { return std::clamp((v * 40 + 50) / 100, 1, 255); };
    int tablas = 0;
    bool sof0 = false;
    for (const auto& [tipo, datos] : segs) {
        EXPECT_NE(tipo, 0xC2) << "progressive";
        if (tipo == 0xDB) {
            for (size_t k = 0; k + 65 <= datos.size(); k += 65) {
                const int n = datos[k] & 0x0F;
                EXPECT_EQ(datos[k] >> 4, 0);  // 8-bit entries
                const int* base = n == 0 ? luminancia : crominancia;
                for (int z = 0; z < 64; ++z) EXPECT_EQ(datos[k + 1 + z], escalar(base[zigzag[z]])) << n << " " << z;
                ++tablas;
            }
        }
        if (tipo == 0xC0) {
            sof0 = true;
            EXPECT_EQ(datos[0], 8);
            EXPECT_EQ((datos[1] << 8) | datos[2], 900);
            EXPECT_EQ((datos[3] << 8) | datos[4], 1440);
            ASSERT_EQ(datos[5], 3);
            for (int c = 0; c < 3; ++c) EXPECT_EQ(datos[6 + c * 3 + 1], 0x11) << "component " << c;
        }
    }
    EXPECT_EQ(tablas, 2);
    EXPECT_TRUE(sof0);

    // Decoded back, the gradient stays close.
    DescompresorJpeg d;
    auto vuelta = d.descomprimir(*jpeg, 4096);
    ASSERT_TRUE(vuelta);
    const auto original = degradado(1440, 900);
    double error = 0;
    for (size_t i = 0; i < original.pixeles.size(); i += 4)
        for (int c = 0; c < 3; ++c) error += std::abs(int(original.pixeles[i + c]) - int(vuelta->pixeles[i + c]));
    EXPECT_LT(error / (original.pixeles.size() / 4 * 3), 2.0);
}

TEST(CapturaIa, SinImagenNoHayCaptura) {
    Compartido c(Estado{}, nullptr);
    EXPECT_FALSE(captura_para_ia(c));
    auto lienzo = con_estado(c, [](Estado& e) { return e.imagen_remota; });
    lienzo->imagen = ImagenRgba(0, 10);
    EXPECT_FALSE(captura_para_ia(c));
    lienzo->imagen = degradado(64, 48);
    auto j = captura_para_ia(c);
    ASSERT_TRUE(j);
    DescompresorJpeg d;
    EXPECT_EQ(d.leer_tamano(*j).value(), std::make_pair(64u, 48u));
}

// Resampled sizes through the whole path: both sides as computed, the
// height never derived from the width (1000×3000 is 523×1568, not 523×1569).
TEST(CapturaIa, ReduceAlLadoMaximo) {
    struct Caso {
        uint32_t w, h;
    };
    for (auto c : std::vector<Caso>{{1920, 1080}, {3840, 2160}, {2880, 1800}, {1000, 3000}, {1569, 1}, {5000, 2}}) {
        auto j = jpeg_para_ia(degradado(c.w, c.h));
        ASSERT_TRUE(j) << c.w << "×" << c.h;
        DescompresorJpeg d;
        EXPECT_EQ(d.leer_tamano(*j).value(), tamano_captura(c.w, c.h)) << c.w << "×" << c.h;
    }
}

}  // namespace
