// Reads the session key off the helped computer's window, as a person reads
// it: the program's own bold 34-pt glyphs, baked here the way the program
// bakes them, matched one by one against the key row's pixels. No hook in the
// program reveals the key.
#pragma once

#include "ventana_x.hpp"

#include "base/identidad.hpp"
#include "piezas/fuentes.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace prueba {

inline constexpr uint32_t VERDE_CLAVE = 0x4ade80u;
inline constexpr float ESPACIADO_CLAVE = 1.5f;

struct LecturaClave {
    std::string clave;
    double peor_margen = 0;  // the smallest gap between the best and second-best score
    std::string error;
};

namespace detalle {

// Normalised cross-correlation of two equally sized maps.
inline double correlacion(const std::vector<float>& a, const std::vector<float>& b) {
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= static_cast<double>(a.size());
    mb /= static_cast<double>(b.size());
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : -1.0;
}

}  // namespace detalle

// The key in the helped window's picture `img` (the left card is its left half).
inline LecturaClave leer_clave(const ImagenX& img) {
    LecturaClave r;
    // The program's font choice: a system Arial pair when both files are
    // fonts, else the embedded one.
    auto par = brinvel::buscar_arial(brinvel::candidatas_arial(std::nullopt), brinvel::leer_archivo_entero);
    if (par && (!brinvel::es_fuente_valida(par->regular) || !brinvel::es_fuente_valida(par->negrita))) par.reset();
    ImGuiContext* previo = ImGui::GetCurrentContext();
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx);
    struct Fin {
        ImGuiContext* ctx;
        ImGuiContext* previo;
        ~Fin() {
            ImGui::DestroyContext(ctx);
            ImGui::SetCurrentContext(previo);
        }
    } fin{ctx, previo};
    ImGuiIO& io = ImGui::GetIO();
    brinvel::Fuentes fuentes(*io.Fonts, par);
    fuentes.preparar();
    ImFont* f = fuentes.fuente(brinvel::Familia::Negrita, 34.0f);
    if (fuentes.agregar_pendientes()) {
        io.Fonts->Build();
        f = fuentes.fuente(brinvel::Familia::Negrita, 34.0f);
    }
    unsigned char* atlas = nullptr;
    int aw = 0, ah = 0;
    io.Fonts->GetTexDataAsAlpha8(&atlas, &aw, &ah);
    const float escala = 34.0f / f->FontSize;
    const int alto_celda = static_cast<int>(std::ceil(f->FontSize * escala));

    // The key row: the tallest band of rows holding the key's green in the left card.
    auto verde = [](uint32_t p) {
        const int dr = static_cast<int>(p >> 16) - 0x4a, dg = static_cast<int>((p >> 8) & 0xff) - 0xde,
                  db = static_cast<int>(p & 0xff) - 0x80;
        return std::abs(dr) <= 24 && std::abs(dg) <= 24 && std::abs(db) <= 24;
    };
    const int mitad = img.ancho / 2;
    int mejor_y0 = -1, mejor_alto = 0;
    for (int y = 0, y0 = -1; y <= img.alto; ++y) {
        bool hay = false;
        for (int x = 0; y < img.alto && x < mitad && !hay; ++x) hay = verde(img.en(x, y));
        if (hay && y0 < 0) y0 = y;
        if (!hay && y0 >= 0) {
            if (y - y0 > mejor_alto) {
                mejor_alto = y - y0;
                mejor_y0 = y0;
            }
            y0 = -1;
        }
    }
    if (mejor_y0 < 0 || mejor_alto < 12) {
        r.error = "no se encontró la fila verde de la clave";
        return r;
    }
    int x_tinta = mitad;
    for (int y = mejor_y0; y < mejor_y0 + mejor_alto; ++y)
        for (int x = 0; x < mitad; ++x)
            if (verde(img.en(x, y))) x_tinta = std::min(x_tinta, x);

    // Ink: how far each pixel went from the card's background toward the green.
    const uint32_t fondo = img.en(std::max(0, x_tinta - 6), mejor_y0 + mejor_alto / 2);
    const float g0 = static_cast<float>((fondo >> 8) & 0xff);
    auto tinta = [&](int x, int y) -> float {
        if (x < 0 || y < 0 || x >= img.ancho || y >= img.alto) return 0.0f;
        const float g = static_cast<float>((img.en(x, y) >> 8) & 0xff);
        return std::clamp((g - g0) / (222.0f - g0), 0.0f, 1.0f);
    };
    // A glyph drawn at pen (px, py) into a cell of its advance.
    auto plantilla = [&](const ImFontGlyph* g, int ancho) {
        std::vector<float> m(static_cast<size_t>(ancho) * alto_celda, 0.0f);
        const float gx0 = g->X0 * escala, gy0 = g->Y0 * escala, gx1 = g->X1 * escala, gy1 = g->Y1 * escala;
        for (int y = 0; y < alto_celda; ++y) {
            for (int x = 0; x < ancho; ++x) {
                const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
                if (cx < gx0 || cx >= gx1 || cy < gy0 || cy >= gy1) continue;
                const float u = g->U0 + (cx - gx0) / (gx1 - gx0) * (g->U1 - g->U0);
                const float v = g->V0 + (cy - gy0) / (gy1 - gy0) * (g->V1 - g->V0);
                const int ax = std::clamp(static_cast<int>(u * static_cast<float>(aw)), 0, aw - 1);
                const int ay = std::clamp(static_cast<int>(v * static_cast<float>(ah)), 0, ah - 1);
                m[static_cast<size_t>(y) * ancho + x] = atlas[static_cast<size_t>(ay) * aw + ax] / 255.0f;
            }
        }
        return m;
    };
    auto celda = [&](int px, int py, int ancho) {
        std::vector<float> m(static_cast<size_t>(ancho) * alto_celda);
        for (int y = 0; y < alto_celda; ++y)
            for (int x = 0; x < ancho; ++x) m[static_cast<size_t>(y) * ancho + x] = tinta(px + x, py + y);
        return m;
    };

    r.peor_margen = 1.0;
    float pen = -1.0f;
    int pen_y = -1;
    for (int simbolo = 0; simbolo < 6; ++simbolo) {
        double mejor = -2, segundo = -2;
        char elegido = 0;
        float pen_elegido = 0;
        int y_elegido = 0;
        for (char c : brinvel::ALFABETO) {
            const ImFontGlyph* g = f->FindGlyph(static_cast<ImWchar>(c));
            if (!g) continue;
            const int ancho = static_cast<int>(std::ceil(g->AdvanceX * escala + ESPACIADO_CLAVE));
            const auto t = plantilla(g, ancho);
            double puntos = -2;
            float pen_c = 0;
            int y_c = 0;
            // The first glyph fixes the pen: its ink starts at the row's first
            // ink; its top lies somewhere above the band's top.
            const float base = simbolo == 0 ? static_cast<float>(x_tinta) - std::floor(g->X0 * escala + 0.5f) : pen;
            const int ya = simbolo == 0 ? mejor_y0 - alto_celda / 2 : pen_y;
            const int yb = simbolo == 0 ? mejor_y0 : pen_y;
            // The first clearly green column can lie two pixels inside the
            // first glyph's box: its pen is looked for wider.
            const int holgura = simbolo == 0 ? 3 : 1;
            for (int py = ya; py <= yb; ++py) {
                for (int d = -holgura; d <= holgura; ++d) {
                    const float px = std::floor(base + 0.5f) + static_cast<float>(d);
                    const double s = detalle::correlacion(t, celda(static_cast<int>(px), py, ancho));
                    if (s > puntos) {
                        puntos = s;
                        pen_c = px;
                        y_c = py;
                    }
                }
            }
            if (puntos > mejor) {
                segundo = mejor;
                mejor = puntos;
                elegido = c;
                pen_elegido = pen_c;
                y_elegido = y_c;
            } else if (puntos > segundo) {
                segundo = puntos;
            }
        }
        if (!elegido) {
            r.error = "no se pudo leer el símbolo " + std::to_string(simbolo + 1);
            return r;
        }
        r.clave += elegido;
        r.peor_margen = std::min(r.peor_margen, mejor - segundo);
        pen = pen_elegido + f->FindGlyph(static_cast<ImWchar>(elegido))->AdvanceX * escala + ESPACIADO_CLAVE;
        pen_y = y_elegido;
    }
    return r;
}

}  // namespace prueba
