// Draws the program's own pictures at build time and writes them as PNG:
//   icono.png        256x256  window icon and the product logo
//   ia-claude.png    128x128  mark of the first assistant provider
//   ia-deepseek.png  128x128  mark of the second assistant provider
//   icono-N.png      NxN      the logo at the installed icon sizes (N in TAMANOS_ICONO)
// Shapes are signed-distance functions sampled with a one-pixel soft edge,
// so the result is anti-aliased without any third-party artwork.
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Color {
    float r, g, b, a;
};

Color hex(uint32_t rgb, float a = 1.0f) {
    return {((rgb >> 16) & 0xff) / 255.0f, ((rgb >> 8) & 0xff) / 255.0f, (rgb & 0xff) / 255.0f, a};
}

struct Lienzo {
    int ancho, alto;
    std::vector<float> px;  // premultiplied RGBA

    Lienzo(int w, int h) : ancho(w), alto(h), px(static_cast<size_t>(w) * h * 4, 0.0f) {}

    // Paints `color` where the distance function is negative.
    void pintar(const std::function<float(float, float)>& distancia, const std::function<Color(float, float)>& color) {
        for (int y = 0; y < alto; ++y) {
            for (int x = 0; x < ancho; ++x) {
                float cx = x + 0.5f, cy = y + 0.5f;
                float d = distancia(cx, cy);
                float cobertura = std::clamp(0.5f - d, 0.0f, 1.0f);
                if (cobertura <= 0.0f) continue;
                Color c = color(cx, cy);
                float a = c.a * cobertura;
                float* p = &px[(static_cast<size_t>(y) * ancho + x) * 4];
                p[0] = c.r * a + p[0] * (1 - a);
                p[1] = c.g * a + p[1] * (1 - a);
                p[2] = c.b * a + p[2] * (1 - a);
                p[3] = a + p[3] * (1 - a);
            }
        }
    }

    bool guardar(const std::string& ruta) const {
        std::vector<unsigned char> salida(px.size());
        for (size_t i = 0; i < px.size(); i += 4) {
            float a = px[i + 3];
            for (int k = 0; k < 3; ++k) {
                float v = a > 0 ? px[i + k] / a : 0.0f;
                salida[i + k] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
            }
            salida[i + 3] = static_cast<unsigned char>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255));
        }
        return stbi_write_png(ruta.c_str(), ancho, alto, 4, salida.data(), ancho * 4) != 0;
    }
};

// Rounded rectangle centred at (cx, cy) with half sizes (hx, hy) and radius r.
float rect_redondeado(float x, float y, float cx, float cy, float hx, float hy, float r) {
    float qx = std::fabs(x - cx) - hx + r;
    float qy = std::fabs(y - cy) - hy + r;
    float fuera = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return fuera + std::min(std::max(qx, qy), 0.0f) - r;
}

float circulo(float x, float y, float cx, float cy, float r) { return std::hypot(x - cx, y - cy) - r; }

float segmento(float x, float y, float ax, float ay, float bx, float by, float grosor) {
    float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    float h = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(px - dx * h, py - dy * h) - grosor / 2;
}

// Triangle by its three corners (counter-clockwise or clockwise).
float triangulo(float x, float y, float ax, float ay, float bx, float by, float cx, float cy) {
    auto lado = [&](float x0, float y0, float x1, float y1) {
        float ex = x1 - x0, ey = y1 - y0, wx = x - x0, wy = y - y0;
        float h = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
        return std::hypot(wx - ex * h, wy - ey * h);
    };
    float d = std::min({lado(ax, ay, bx, by), lado(bx, by, cx, cy), lado(cx, cy, ax, ay)});
    auto cruz = [&](float x0, float y0, float x1, float y1) { return (x1 - x0) * (y - y0) - (y1 - y0) * (x - x0); };
    float c1 = cruz(ax, ay, bx, by), c2 = cruz(bx, by, cx, cy), c3 = cruz(cx, cy, ax, ay);
    bool dentro = (c1 >= 0 && c2 >= 0 && c3 >= 0) || (c1 <= 0 && c2 <= 0 && c3 <= 0);
    return dentro ? -d : d;
}

// The mark: a blue tile with a white screen and a pointer reaching into it,
// drawn on a canvas of side `n`.
void dibujar_marca(Lienzo& l, float n) {
    float s = n / 256.0f;
    Color arriba = hex(0x2f80ed), abajo = hex(0x1b4fb8);
    l.pintar([&](float x, float y) { return rect_redondeado(x, y, 128 * s, 128 * s, 116 * s, 116 * s, 52 * s); },
             [&](float, float y) {
                 float t = std::clamp(y / n, 0.0f, 1.0f);
                 return Color{arriba.r + (abajo.r - arriba.r) * t, arriba.g + (abajo.g - arriba.g) * t,
                              arriba.b + (abajo.b - arriba.b) * t, 1.0f};
             });
    // Screen frame.
    l.pintar(
        [&](float x, float y) {
            float fuera = rect_redondeado(x, y, 128 * s, 112 * s, 74 * s, 52 * s, 12 * s);
            float dentro = rect_redondeado(x, y, 128 * s, 112 * s, 60 * s, 38 * s, 4 * s);
            return std::max(fuera, -dentro);
        },
        [](float, float) { return hex(0xffffff); });
    // Stand.
    l.pintar([&](float x, float y) { return segmento(x, y, 128 * s, 164 * s, 128 * s, 184 * s, 14 * s); },
             [](float, float) { return hex(0xffffff); });
    l.pintar([&](float x, float y) { return segmento(x, y, 96 * s, 190 * s, 160 * s, 190 * s, 14 * s); },
             [](float, float) { return hex(0xffffff); });
    // Pointer arrow over the screen, with a dark outline so it reads on white.
    auto flecha = [&](float x, float y) {
        float punta = triangulo(x, y, 120 * s, 88 * s, 120 * s, 150 * s, 164 * s, 132 * s);
        float cola = segmento(x, y, 138 * s, 134 * s, 156 * s, 166 * s, 12 * s);
        return std::min(punta, cola);
    };
    l.pintar([&](float x, float y) { return flecha(x, y) - 5 * s; }, [](float, float) { return hex(0x123a8a); });
    l.pintar(flecha, [](float, float) { return hex(0xffffff); });
    // Small status dot: the peer is reachable.
    l.pintar([&](float x, float y) { return circulo(x, y, 196 * s, 62 * s, 16 * s); },
             [](float, float) { return hex(0x34c759); });
}

// First provider: an amber tile with a four-pointed spark.
void dibujar_chispa(Lienzo& l, float n) {
    float s = n / 128.0f;
    l.pintar([&](float x, float y) { return rect_redondeado(x, y, 64 * s, 64 * s, 60 * s, 60 * s, 26 * s); },
             [](float, float) { return hex(0xd97a2b); });
    // Spark: the union of two thin diamonds, softened by a small radius.
    auto rombo = [&](float x, float y, float ax, float ay) {
        float dx = std::fabs(x - 64 * s) / ax, dy = std::fabs(y - 64 * s) / ay;
        return (dx + dy - 1.0f) * std::min(ax, ay) / 1.5f;
    };
    l.pintar([&](float x, float y) { return std::min(rombo(x, y, 38 * s, 10 * s), rombo(x, y, 10 * s, 38 * s)); },
             [](float, float) { return hex(0xffffff); });
    l.pintar([&](float x, float y) { return circulo(x, y, 64 * s, 64 * s, 9 * s); },
             [](float, float) { return hex(0xffffff); });
}

// Second provider: an indigo tile with three waves.
void dibujar_ondas(Lienzo& l, float n) {
    float s = n / 128.0f;
    l.pintar([&](float x, float y) { return rect_redondeado(x, y, 64 * s, 64 * s, 60 * s, 60 * s, 26 * s); },
             [](float, float) { return hex(0x3b4fd8); });
    for (int i = 0; i < 3; ++i) {
        float cy = (44 + 20 * i) * s;
        l.pintar(
            [&](float x, float y) {
                if (x < 28 * s || x > 100 * s)
                    return std::min(circulo(x, y, 28 * s, cy, 0), circulo(x, y, 100 * s, cy, 0)) - 4.5f * s;
                float onda = cy + 6 * s * std::sin((x - 28 * s) / (72 * s) * 6.2831853f);
                return std::fabs(y - onda) - 4.5f * s;
            },
            [](float, float) { return hex(0xffffff); });
    }
}

}  // namespace

// The desktop's icon theme sizes the installed program provides; each one
// drawn at its size (sharper than a scaled 256).
constexpr int TAMANOS_ICONO[] = {16, 32, 48, 64, 128, 256};

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: dibujar_imagenes CARPETA\n");
        return 2;
    }
    std::string carpeta = argv[1];
    Lienzo icono(256, 256);
    dibujar_marca(icono, 256);
    Lienzo chispa(128, 128);
    dibujar_chispa(chispa, 128);
    Lienzo ondas(128, 128);
    dibujar_ondas(ondas, 128);
    const std::pair<const Lienzo*, const char*> salidas[] = {
        {&icono, "icono.png"}, {&chispa, "ia-claude.png"}, {&ondas, "ia-deepseek.png"}};
    for (const auto& [lienzo, nombre] : salidas) {
        if (!lienzo->guardar(carpeta + "/" + nombre)) {
            std::fprintf(stderr, "no se pudo escribir %s/%s\n", carpeta.c_str(), nombre);
            return 1;
        }
    }
    for (int n : TAMANOS_ICONO) {
        Lienzo l(n, n);
        dibujar_marca(l, static_cast<float>(n));
        const std::string ruta = carpeta + "/icono-" + std::to_string(n) + ".png";
        if (!l.guardar(ruta)) {
            std::fprintf(stderr, "no se pudo escribir %s\n", ruta.c_str());
            return 1;
        }
    }
    return 0;
}
