// What a frame changes on screen, told from two frames' draw data: only the
// shapes that differ, however many unchanged shapes follow them; nothing when
// the picture is the same; the whole display when frames can't be compared.
#include "ventana/cambio_cuadro.hpp"

#include <gtest/gtest.h>

#include "apoyo/contexto_imgui.hpp"

#include <functional>

using namespace brinvel;

namespace {

using Dibujo = std::function<void(ImDrawList*)>;

class CambioCuadro : public prueba::ConImGui {
protected:
    static FotoCuadro cuadro(const Dibujo& dibujar, ImVec2 tamano = ImVec2(400, 300)) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = tamano;
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        dibujar(ImGui::GetForegroundDrawList());
        ImGui::Render();
        return fotografiar(*ImGui::GetDrawData());
    }
};

// A still background of many shapes drawn before and after what changes.
void fondo(ImDrawList* dl) {
    for (int i = 0; i < 20; ++i)
        dl->AddRectFilled(ImVec2(10.0f + 18.0f * i, 10), ImVec2(20.0f + 18.0f * i, 20), IM_COL32(200, 200, 200, 255),
                          2);
}
void pie(ImDrawList* dl) {
    for (int i = 0; i < 20; ++i) dl->AddCircleFilled(ImVec2(15.0f + 18.0f * i, 280), 4, IM_COL32(0, 128, 0, 255));
}
Dibujo escena(Dibujo medio) {
    return [medio](ImDrawList* dl) {
        fondo(dl);
        medio(dl);
        pie(dl);
    };
}
Dibujo cuadrado(ImVec2 a, ImVec2 b, ImU32 color, float radio = 1) {
    return [=](ImDrawList* dl) { dl->AddRectFilled(a, b, color, radio); };
}

}  // namespace

TEST_F(CambioCuadro, SoloLoQueCambia) {
    const ImU32 VERDE = IM_COL32(22, 163, 74, 200), GRIS = IM_COL32(255, 255, 255, 20);
    const Dibujo nada = [](ImDrawList*) {};
    struct Caso {
        const char* que;
        Dibujo antes, ahora;
        std::optional<ImVec4> esperada;
    };
    const Caso casos[] = {
        {"the same picture", escena(cuadrado({100, 100}, {107, 107}, VERDE)),
         escena(cuadrado({100, 100}, {107, 107}, VERDE)), std::nullopt},
        {"one square changes colour", escena(cuadrado({100, 100}, {107, 107}, VERDE)),
         escena(cuadrado({100, 100}, {107, 107}, GRIS)), ImVec4(100, 100, 107, 107)},
        {"two squares far apart change colour", escena([&](ImDrawList* dl) {
             cuadrado({50, 100}, {57, 107}, VERDE)(dl);
             for (int i = 0; i < 10; ++i) cuadrado({60.0f + 20 * i, 150}, {67.0f + 20 * i, 157}, GRIS)(dl);
             cuadrado({300, 200}, {307, 207}, VERDE)(dl);
         }),
         escena([&](ImDrawList* dl) {
             cuadrado({50, 100}, {57, 107}, GRIS)(dl);
             for (int i = 0; i < 10; ++i) cuadrado({60.0f + 20 * i, 150}, {67.0f + 20 * i, 157}, GRIS)(dl);
             cuadrado({300, 200}, {307, 207}, GRIS)(dl);
         }),
         ImVec4(50, 100, 307, 207)},
        {"a square moves: both places", escena(cuadrado({100, 100}, {107, 107}, VERDE)),
         escena(cuadrado({150, 120}, {157, 127}, VERDE)), ImVec4(100, 100, 157, 127)},
        {"a shape appears amid still ones", escena(nada), escena(cuadrado({200, 150}, {207, 157}, VERDE)),
         ImVec4(200, 150, 207, 157)},
        {"a shape goes away", escena(cuadrado({200, 150}, {207, 157}, VERDE)), escena(nada),
         ImVec4(200, 150, 207, 157)},
        {"a change clipped away shows nothing",
         [&](ImDrawList* dl) {
             fondo(dl);
             dl->PushClipRect(ImVec2(0, 0), ImVec2(50, 50));
             cuadrado({100, 100}, {107, 107}, VERDE)(dl);
             dl->PopClipRect();
         },
         [&](ImDrawList* dl) {
             fondo(dl);
             dl->PushClipRect(ImVec2(0, 0), ImVec2(50, 50));
             cuadrado({100, 100}, {107, 107}, GRIS)(dl);
             dl->PopClipRect();
         },
         std::nullopt},
        {"a change half clipped: the visible half", escena([&](ImDrawList* dl) {
             dl->PushClipRect(ImVec2(0, 0), ImVec2(104, 300));
             cuadrado({100, 100}, {107, 107}, VERDE)(dl);
             dl->PopClipRect();
         }),
         escena([&](ImDrawList* dl) {
             dl->PushClipRect(ImVec2(0, 0), ImVec2(104, 300));
             cuadrado({100, 100}, {107, 107}, GRIS)(dl);
             dl->PopClipRect();
         }),
         ImVec4(100, 100, 104, 107)},
        {"the same shape with another texture", escena([](ImDrawList* dl) {
             dl->AddImage(reinterpret_cast<ImTextureID>(intptr_t{7}), {30, 40}, {90, 80});
         }),
         escena([](ImDrawList* dl) {
             dl->AddImage(reinterpret_cast<ImTextureID>(intptr_t{8}), {30, 40}, {90, 80});
         }),
         ImVec4(30, 40, 90, 80)},
        {"past the display's edge is left out", escena(cuadrado({390, 290}, {420, 320}, VERDE)),
         escena(cuadrado({390, 290}, {420, 320}, GRIS)), ImVec4(390, 290, 400, 300)},
    };
    for (const Caso& c : casos) {
        const FotoCuadro a = cuadro(c.antes);
        const FotoCuadro b = cuadro(c.ahora);
        const auto r = area_cambiada(a, b);
        ASSERT_EQ(r.has_value(), c.esperada.has_value()) << c.que;
        if (!r) continue;
        // Antialiased edges reach one pixel past the shape.
        EXPECT_NEAR(r->x, c.esperada->x, 1.0f) << c.que;
        EXPECT_NEAR(r->y, c.esperada->y, 1.0f) << c.que;
        EXPECT_NEAR(r->z, c.esperada->z, 1.0f) << c.que;
        EXPECT_NEAR(r->w, c.esperada->w, 1.0f) << c.que;
    }
}

TEST_F(CambioCuadro, OtroTamanoOUnDibujoSinCompararRepintaTodo) {
    const Dibujo d = escena(cuadrado({100, 100}, {107, 107}, IM_COL32_WHITE));
    const FotoCuadro a = cuadro(d);
    auto r = area_cambiada(a, cuadro(d, ImVec2(500, 300)));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->z, 500.0f);
    EXPECT_EQ(r->w, 300.0f);

    // Nothing shown yet.
    r = area_cambiada(FotoCuadro{}, cuadro(d));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->x, 0.0f);
    EXPECT_EQ(r->w, 300.0f);

    // A drawing callback paints what the draw data does not tell.
    const FotoCuadro con_llamada = cuadro([&](ImDrawList* dl) {
        d(dl);
        dl->AddCallback([](const ImDrawList*, const ImDrawCmd*) {}, nullptr);
    });
    r = area_cambiada(con_llamada, con_llamada);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->z, 400.0f);
}

// Changed texels of a texture, told from where the frame draws it: scaled,
// mirrored, clipped, drawn twice, or not drawn at all (then nothing); zones
// apart stay apart.
TEST_F(CambioCuadro, TexelesCambiadosDondeSeVen) {
    const ImTextureID IMAGEN = reinterpret_cast<ImTextureID>(uintptr_t{7});
    // A 256×128 texture; the changed texels 64..128 × 64..128 (a tile).
    const ZonaTextura mosaico{7, 256, 128, 64, 64, 128, 128};
    struct Caso {
        const char* nombre;
        Dibujo dibujo;
        std::vector<ZonaTextura> zonas;
        std::vector<ImVec4> areas;
    };
    const Caso casos[] = {
        {"uno a uno",
         [&](ImDrawList* dl) { dl->AddImage(IMAGEN, ImVec2(10, 20), ImVec2(266, 148)); },
         {mosaico},
         {ImVec4(73, 83, 139, 148)}},
        {"a la mitad",
         [&](ImDrawList* dl) { dl->AddImage(IMAGEN, ImVec2(0, 0), ImVec2(128, 64)); },
         {mosaico},
         {ImVec4(31, 31, 65, 64)}},
        {"al revés en x",
         [&](ImDrawList* dl) { dl->AddImage(IMAGEN, ImVec2(0, 0), ImVec2(256, 128), ImVec2(1, 0), ImVec2(0, 1)); },
         {mosaico},
         {ImVec4(127, 63, 193, 128)}},
        {"recortada",
         [&](ImDrawList* dl) {
             dl->PushClipRect(ImVec2(0, 0), ImVec2(100, 300));
             dl->AddImage(IMAGEN, ImVec2(0, 0), ImVec2(256, 128));
             dl->PopClipRect();
         },
         {mosaico},
         {ImVec4(63, 63, 100, 128)}},
        {"dibujada dos veces",
         [&](ImDrawList* dl) {
             dl->AddImage(IMAGEN, ImVec2(0, 0), ImVec2(256, 128));
             dl->AddImage(IMAGEN, ImVec2(0, 200), ImVec2(256, 328));
         },
         {mosaico},
         {ImVec4(63, 63, 129, 300)}},
        {"dos mosaicos, uno a cada lado",
         [&](ImDrawList* dl) { dl->AddImage(IMAGEN, ImVec2(0, 0), ImVec2(256, 128)); },
         {{7, 256, 128, 0, 0, 64, 64}, {7, 256, 128, 192, 64, 256, 128}},
         {ImVec4(0, 0, 65, 65), ImVec4(191, 63, 256, 128)}},
        {"otra textura",
         [&](ImDrawList* dl) { dl->AddImage(IMAGEN, ImVec2(0, 0), ImVec2(256, 128)); },
         {{8, 256, 128, 64, 64, 128, 128}},
         {}},
        {"fuera de la pantalla",
         [&](ImDrawList* dl) { dl->AddImage(IMAGEN, ImVec2(500, 0), ImVec2(756, 128)); },
         {mosaico},
         {}},
    };
    for (const Caso& c : casos) {
        const FotoCuadro f = cuadro(escena(c.dibujo));
        const std::vector<ImVec4> a = areas_de_texturas(f, c.zonas);
        ASSERT_EQ(a.size(), c.areas.size()) << c.nombre;
        for (size_t i = 0; i < a.size(); ++i) {
            EXPECT_EQ(a[i].x, c.areas[i].x) << c.nombre << " " << i;
            EXPECT_EQ(a[i].y, c.areas[i].y) << c.nombre << " " << i;
            EXPECT_EQ(a[i].z, c.areas[i].z) << c.nombre << " " << i;
            EXPECT_EQ(a[i].w, c.areas[i].w) << c.nombre << " " << i;
        }
    }
}
