// The screenshot writer: the format chosen by the extension, the picture read
// back intact, and failures reported instead of a missing file.
#include "ventana/captura_ventana.hpp"

#include "apoyo/entorno.hpp"

#include <gtest/gtest.h>
#include <stb_image.h>
#include <tiffio.h>

namespace brinvel {
namespace {

CapturaVentana muestra() {
    CapturaVentana c;
    c.ancho = 40;
    c.alto = 30;
    c.rgba.resize(40 * 30 * 4);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            uint8_t* p = &c.rgba[(y * 40 + x) * 4];
            p[0] = static_cast<uint8_t>(x * 6);
            p[1] = static_cast<uint8_t>(y * 8);
            p[2] = 120;
            p[3] = 255;
        }
    return c;
}

TEST(Captura, FormatoPorExtensionSinImportarMayusculas) {
    const std::pair<const char*, std::optional<FormatoCaptura>> casos[] = {
        {"a.png", FormatoCaptura::Png},
        {"a.PNG", FormatoCaptura::Png},
        {"a.apng", FormatoCaptura::Png},
        {"a.jpg", FormatoCaptura::Jpeg},
        {"a.JPEG", FormatoCaptura::Jpeg},
        {"a.jfif", FormatoCaptura::Jpeg},
        {"a.tif", FormatoCaptura::Tiff},
        {"a.TiFF", FormatoCaptura::Tiff},
        {"a.gif", std::nullopt},
        {"sin_extension", std::nullopt},
        {"png", std::nullopt},
        {"a.png.txt", std::nullopt},
    };
    for (const auto& [ruta, esperado] : casos) EXPECT_EQ(formato_de_ruta(ruta), esperado) << ruta;
}

TEST(Captura, PngYJpegSeLeenDeVuelta) {
    prueba::EntornoAislado e;
    auto c = muestra();
    for (const char* nombre : {"v.PNG", "v.jpg"}) {
        auto ruta = e.raiz() / nombre;
        ASSERT_TRUE(escribir_captura(ruta, c)) << nombre;
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load(ruta.c_str(), &w, &h, &n, 4);
        ASSERT_NE(px, nullptr) << nombre;
        EXPECT_EQ(w, 40);
        EXPECT_EQ(h, 30);
        // Lossless for PNG; JPEG at quality 75 stays close.
        int tolerancia = std::string(nombre) == "v.PNG" ? 0 : 12;
        for (int i : {0, (15 * 40 + 20) * 4, (29 * 40 + 39) * 4}) {
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[i + k], c.rgba[i + k], tolerancia) << nombre << " " << i;
        }
        stbi_image_free(px);
    }
}

TEST(Captura, TiffSeLeeDeVuelta) {
    prueba::EntornoAislado e;
    auto c = muestra();
    auto ruta = e.raiz() / "v.tiff";
    ASSERT_TRUE(escribir_captura(ruta, c));
    TIFF* t = TIFFOpen(ruta.c_str(), "r");
    ASSERT_NE(t, nullptr);
    uint32_t w = 0, h = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
    EXPECT_EQ(w, 40u);
    EXPECT_EQ(h, 30u);
    std::vector<uint8_t> fila(40 * 4);
    // Compressed strips are read in order.
    for (uint32_t y = 0; y <= 15; ++y) ASSERT_EQ(TIFFReadScanline(t, fila.data(), y, 0), 1) << y;
    EXPECT_EQ(fila[20 * 4 + 0], c.rgba[(15 * 40 + 20) * 4 + 0]);
    EXPECT_EQ(fila[20 * 4 + 1], c.rgba[(15 * 40 + 20) * 4 + 1]);
    TIFFClose(t);
}

TEST(Captura, LoQueNoSePuedeEscribirEsUnError) {
    prueba::EntornoAislado e;
    auto c = muestra();
    EXPECT_FALSE(escribir_captura(e.raiz() / "v.gif", c));
    EXPECT_FALSE(std::filesystem::exists(e.raiz() / "v.gif"));
    EXPECT_FALSE(escribir_captura(e.raiz() / "no-existe" / "v.png", c));
    auto corta = c;
    corta.rgba.resize(10);
    EXPECT_FALSE(escribir_captura(e.raiz() / "corta.png", corta));
    EXPECT_FALSE(std::filesystem::exists(e.raiz() / "corta.png"));
}

}  // namespace
}  // namespace brinvel
