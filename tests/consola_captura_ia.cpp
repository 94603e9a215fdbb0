// The assistant's screen capture: sizes, the JPEG's own structure read back
// from its bytes, its fidelity, and the empty cases.
#include "captura/jpeg.hpp"
#include "captura/jpeg_franjas.hpp"
#include "consola/captura_ia.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <memory>
#include <random>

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
    const int crominancia[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                                 99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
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
    auto lienzo = con_estado(c, [](Estado& e) { return e.vista.imagen_remota; });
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

// Every marker of a JPEG file in order, the restart markers inside the scan
// included; a byte sequence that is not markers and scan data ends the list
// with 0.
std::vector<uint8_t> marcas(const std::vector<uint8_t>& j) {
    std::vector<uint8_t> r;
    if (j.size() < 2 || j[0] != 0xFF || j[1] != 0xD8) return {0};
    r.push_back(0xD8);
    size_t i = 2;
    while (i + 4 <= j.size()) {
        if (j[i] != 0xFF) return r.push_back(0), r;
        const uint8_t m = j[i + 1];
        r.push_back(m);
        i += 2 + ((size_t{j[i + 2]} << 8) | j[i + 3]);
        if (m == 0xDA) break;
    }
    for (; i + 1 < j.size(); ++i) {
        if (j[i] != 0xFF || j[i + 1] == 0x00) continue;
        r.push_back(j[i + 1]);
        if (j[i + 1] == 0xD9) return i + 2 == j.size() ? r : (r.push_back(0), r);
        ++i;
    }
    return r.push_back(0), r;
}

// Texture everywhere, so every strip has much to code and a shifted or lost
// strip shows in the pixels.
ImagenRgba ruido(uint32_t w, uint32_t h) {
    ImagenRgba img(w, h);
    std::mt19937 azar(w * 7919 + h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.pixel(x, y);
            p[0] = static_cast<uint8_t>(x + (azar() & 63));
            p[1] = static_cast<uint8_t>(y * 3 + (azar() & 31));
            p[2] = static_cast<uint8_t>(((x / 5 + y / 3) % 2) ? 220 : 30);
            p[3] = 255;
        }
    return img;
}

// The pixels another decoder than the encoder's own library reads.
std::vector<uint8_t> decodificar_con_stb(const std::vector<uint8_t>& jpeg, uint32_t ancho, uint32_t alto) {
    int w = 0, h = 0, n = 0;
    std::unique_ptr<uint8_t, void (*)(void*)> px(
        stbi_load_from_memory(jpeg.data(), static_cast<int>(jpeg.size()), &w, &h, &n, 4), stbi_image_free);
    if (!px || static_cast<uint32_t>(w) != ancho || static_cast<uint32_t>(h) != alto) return {};
    return {px.get(), px.get() + size_t{ancho} * alto * 4};
}

// One file encoded in strips decodes to exactly the pixels of the
// single-stream file, with libjpeg-turbo and with an independent decoder;
// it holds the headers once, one DRI and RST0…RST7 in a cycle between the
// strips.
TEST(JpegEnFranjas, IgualQueUnSoloFlujo) {
    struct Caso {
        uint32_t w, h;
        AjustesJpeg ajustes;
        size_t pedidas, franjas;
    };
    const AjustesJpeg ia{.calidad = 80, .muestreo_completo = true};
    const AjustesJpeg submuestreo{.calidad = 70};
    const Caso casos[] = {
        {1568, 882, ia, 8, 8},         {1, 1, ia, 8, 1},  // one MCU: the plain file
        {1, 5000, ia, 8, 8},                              // tall and thin
        {100, 20, ia, 8, 3},                              // fewer MCU rows than strips asked for, last one partial
        {333, 203, submuestreo, 4, 4},                    // 16-pixel MCUs, height not a multiple of them
        {640, 480, ia, 12, 12},                           // more strips than threads: the markers wrap to RST0
        {8200, 1040, ia, 2, 3},                           // 1025 MCUs a row: a strip holds at most 63 rows for DRI
    };
    GrupoTrabajadores grupo;
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.w) + "×" + std::to_string(c.h) + " en " + std::to_string(c.pedidas));
        const auto img = ruido(c.w, c.h);
        auto franjas =
            comprimir_en_franjas(img.pixeles.data(), img.bytes_por_fila(), c.w, c.h, c.ajustes, c.pedidas, grupo, 4);
        ASSERT_TRUE(franjas) << franjas.error().mostrar();
        CompresorJpeg solo;
        auto uno = solo.comprimir(img.pixeles.data(), img.bytes_por_fila(), c.w, c.h, c.ajustes);
        ASSERT_TRUE(uno);

        std::vector<uint8_t> esperadas = {0xD8, 0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4};
        if (c.franjas > 1) esperadas.push_back(0xDD);
        esperadas.push_back(0xDA);
        for (size_t k = 0; k + 1 < c.franjas; ++k) esperadas.push_back(static_cast<uint8_t>(0xD0 + k % 8));
        esperadas.push_back(0xD9);
        EXPECT_EQ(marcas(*franjas), esperadas);

        DescompresorJpeg d;
        auto a = d.descomprimir(*franjas, LADO_MAXIMO_JPEG);
        ASSERT_TRUE(a) << a.error().mostrar();
        auto b = d.descomprimir(*uno, LADO_MAXIMO_JPEG);
        ASSERT_TRUE(b);
        ASSERT_EQ(a->ancho, c.w);
        ASSERT_EQ(a->alto, c.h);
        size_t distintos = 0;
        for (size_t i = 0; i < a->pixeles.size(); ++i) distintos += a->pixeles[i] != b->pixeles[i];
        EXPECT_EQ(distintos, 0u);

        const auto otro = decodificar_con_stb(*franjas, c.w, c.h);
        ASSERT_FALSE(otro.empty());
        EXPECT_TRUE(otro == decodificar_con_stb(*uno, c.w, c.h));
    }
}

// What the single stream refuses is refused, never cut into strips whose
// joined header could not state the height.
TEST(JpegEnFranjas, TamanosQueJpegNoAdmite) {
    GrupoTrabajadores grupo;
    const std::vector<uint8_t> fila(4 * 8, 0);
    const AjustesJpeg ia{.calidad = 80, .muestreo_completo = true};
    EXPECT_FALSE(comprimir_en_franjas(fila.data(), 4, 1, LADO_MAXIMO_JPEG + 1, ia, 8, grupo, 4));
    EXPECT_FALSE(comprimir_en_franjas(fila.data(), 4, 0, 8, ia, 8, grupo, 4));
    EXPECT_FALSE(comprimir_en_franjas(fila.data(), 4, 1, 0, ia, 8, grupo, 4));
}

// The capture at the commonest screen size goes out in strips, and as one
// stream when it is small.
TEST(CapturaIa, PantallaGrandeEnFranjas) {
    const auto grande = jpeg_para_ia(degradado(1920, 1080));
    ASSERT_TRUE(grande);
    const auto m = marcas(*grande);
    EXPECT_EQ(std::count(m.begin(), m.end(), 0xDD), 1);
    EXPECT_GE(std::count(m.begin(), m.end(), 0xD0), 1);
    EXPECT_EQ(m.back(), 0xD9);
    const auto chica = jpeg_para_ia(degradado(64, 48));
    ASSERT_TRUE(chica);
    const auto n = marcas(*chica);
    EXPECT_EQ(std::count(n.begin(), n.end(), 0xDD), 0);
}

}  // namespace
