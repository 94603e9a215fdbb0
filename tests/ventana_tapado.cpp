// Painting part of a frame: where an opaque picture covers all the pixels
// being painted, what was drawn before it there is dropped (and the pixels
// need no clearing); whatever is drawn after it stays. A picture that does not
// cover the part, has transparency, is not upright or is clipped short hides
// nothing. Changes far apart are painted as parts of their own, each from the
// whole frame again.
#include <gtest/gtest.h>

#include "apoyo/contexto_imgui.hpp"

// After gtest: the window system's headers define None.
#include "ventana/presentador.hpp"

#include <functional>
#include <string>
#include <vector>

using namespace brinvel;

namespace {

const ImTextureID IMAGEN = reinterpret_cast<ImTextureID>(uintptr_t{7});
const ImTextureID OTRA = reinterpret_cast<ImTextureID>(uintptr_t{8});
const std::vector<uintptr_t> OPACAS{7, 8};
constexpr ImU32 GRIS = IM_COL32(128, 128, 128, 255), VERDE = IM_COL32(0, 200, 0, 255);

// Draws on the background list (the panel under everything) and the
// foreground one (what the test puts on it).
using Dibujo = std::function<void(ImDrawList* fondo, ImDrawList* frente)>;

class Tapado : public prueba::ConImGui {
protected:
    // The frame's draw data: the panel, then the test's drawing.
    static ImDrawData& cuadro(const Dibujo& dibujar) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(400, 300);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImDrawList* fondo = ImGui::GetBackgroundDrawList();
        fondo->AddRectFilled(ImVec2(0, 0), io.DisplaySize, GRIS);
        dibujar(fondo, ImGui::GetForegroundDrawList());
        ImGui::Render();
        return *ImGui::GetDrawData();
    }
};

// What is left to draw, in order: "i" for the picture, "o" for the other
// opaque texture, "-" for any other command, with its index count.
std::string lo_que_queda(const ImDrawData& d) {
    std::string r;
    for (int i = 0; i < d.CmdListsCount; ++i)
        for (const ImDrawCmd& c : d.CmdLists[i]->CmdBuffer) {
            if (c.ElemCount == 0) continue;
            r += c.TextureId == IMAGEN ? "i" : c.TextureId == OTRA ? "o" : "-";
            r += std::to_string(c.ElemCount) + " ";
        }
    return r;
}

}  // namespace

TEST_F(Tapado, SoloDondeUnaImagenOpacaCubreTodo) {
    const Dibujo imagen = [](ImDrawList*, ImDrawList* f) { f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230)); };
    // The pointer's mark over the picture.
    const Dibujo con_marca = [](ImDrawList*, ImDrawList* f) {
        f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230));
        f->AddRectFilled(ImVec2(100, 100), ImVec2(110, 110), VERDE);
    };
    struct Caso {
        const char* que;
        Dibujo dibujo;
        AreaPixeles area;
        bool tapado;
        const char* queda;  // when tapado
    };
    const Caso casos[] = {
        {"a tile inside the picture", imagen, {104, 94, 168, 158}, true, "i6 "},
        {"the mark drawn after it stays", con_marca, {96, 96, 120, 120}, true, "i6 -6 "},
        {"exactly the picture", imagen, {40, 30, 360, 230}, true, "i6 "},
        {"mirrored is still upright",
         [](ImDrawList*, ImDrawList* f) {
             f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230), ImVec2(1, 1), ImVec2(0, 0));
         },
         {104, 94, 168, 158},
         true,
         "i6 "},
        {"of two pictures, the later hides the earlier",
         [](ImDrawList*, ImDrawList* f) {
             f->AddImage(OTRA, ImVec2(0, 0), ImVec2(400, 300));
             f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230));
         },
         {104, 94, 168, 158},
         true,
         "i6 "},
        {"one pixel past its edge", imagen, {39, 94, 168, 158}, false, ""},
        {"another texture",
         [](ImDrawList*, ImDrawList* f) {
             f->AddImage(reinterpret_cast<ImTextureID>(uintptr_t{9}), ImVec2(40, 30), ImVec2(360, 230));
         },
         {104, 94, 168, 158},
         false,
         ""},
        {"drawn half transparent",
         [](ImDrawList*, ImDrawList* f) {
             f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230), ImVec2(0, 0), ImVec2(1, 1),
                         IM_COL32(255, 255, 255, 128));
         },
         {104, 94, 168, 158},
         false,
         ""},
        {"turned",
         [](ImDrawList*, ImDrawList* f) {
             f->AddImageQuad(IMAGEN, ImVec2(200, 20), ImVec2(380, 150), ImVec2(200, 280), ImVec2(20, 150));
         },
         {180, 130, 220, 170},
         false,
         ""},
        {"clipped short of the part",
         [](ImDrawList*, ImDrawList* f) {
             f->PushClipRect(ImVec2(0, 0), ImVec2(150, 300));
             f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230));
             f->PopClipRect();
         },
         {104, 94, 168, 158},
         false,
         ""},
    };
    for (const Caso& c : casos) {
        ImDrawData& d = cuadro(c.dibujo);
        recortar_a(d, c.area);
        const std::string antes = lo_que_queda(d);
        EXPECT_EQ(quitar_lo_tapado(d, c.area, OPACAS), c.tapado) << c.que;
        EXPECT_EQ(lo_que_queda(d), c.tapado ? std::string(c.queda) : antes) << c.que;
    }
}

// Nothing is known opaque, or nothing is painted: nothing is dropped.
TEST_F(Tapado, SinTexturasOpacasOSinAreaNoQuitaNada) {
    for (const auto& [opacas, area] : {std::pair{std::vector<uintptr_t>{}, AreaPixeles{104, 94, 168, 158}},
                                       std::pair{OPACAS, AreaPixeles{104, 94, 104, 158}}}) {
        ImDrawData& d =
            cuadro([](ImDrawList*, ImDrawList* f) { f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230)); });
        const std::string antes = lo_que_queda(d);
        EXPECT_FALSE(quitar_lo_tapado(d, area, opacas));
        EXPECT_EQ(lo_que_queda(d), antes);
    }
}

// Parts are joined where one pass over their union costs about what two do,
// and kept apart where the union would paint much more.
TEST(Partes, SeJuntanSoloLasQueCuestanPocoMasJuntas) {
    struct Caso {
        const char* nombre;
        std::vector<AreaPixeles> partes, juntas;
    };
    const Caso casos[] = {
        {"lejos: un mosaico y un reloj",
         {{166, 160, 228, 222}, {384, 17, 392, 27}},
         {{166, 160, 228, 222}, {384, 17, 392, 27}}},
        {"vecinas", {{0, 0, 64, 64}, {64, 0, 128, 64}}, {{0, 0, 128, 64}}},
        {"una dentro de otra", {{0, 0, 200, 200}, {50, 50, 60, 60}}, {{0, 0, 200, 200}}},
        {"pequeñas y cerca", {{0, 0, 10, 10}, {30, 0, 40, 10}}, {{0, 0, 40, 10}}},
        {"la tercera une las dos primeras", {{0, 0, 64, 64}, {128, 0, 192, 64}, {64, 0, 128, 64}}, {{0, 0, 192, 64}}},
        {"vacías", {{5, 5, 5, 50}, {300, 300, 364, 364}, {10, 10, 20, 10}}, {{300, 300, 364, 364}}},
    };
    for (const Caso& c : casos) {
        std::vector<AreaPixeles> p = c.partes;
        juntar_partes(p);
        ASSERT_EQ(p.size(), c.juntas.size()) << c.nombre;
        for (size_t i = 0; i < p.size(); ++i) {
            const AreaPixeles &a = p[i], &e = c.juntas[i];
            EXPECT_TRUE(a.x0 == e.x0 && a.y0 == e.y0 && a.x1 == e.x1 && a.y1 == e.y1)
                << c.nombre << " " << i << ": " << a.x0 << "," << a.y0 << "," << a.x1 << "," << a.y1;
        }
    }
}

// Past the most passes a frame takes, the parts become their union.
TEST(Partes, DemasiadasSeVuelvenUna) {
    std::vector<AreaPixeles> p;
    for (int i = 0; i <= MAXIMO_PARTES; ++i) p.push_back({i * 500, (i % 2) * 500, i * 500 + 10, (i % 2) * 500 + 10});
    juntar_partes(p);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(p[0].x0 == 0 && p[0].y0 == 0 && p[0].x1 == MAXIMO_PARTES * 500 + 10 && p[0].y1 == 510);
}

// Each part is cut from the whole frame: after one part's cutting, the
// frame kept comes back as it was, to the last index.
TEST_F(Tapado, LaReservaDevuelveElCuadroEntero) {
    ImDrawData& d = cuadro([](ImDrawList* fondo, ImDrawList* f) {
        fondo->AddRectFilled(ImVec2(300, 250), ImVec2(390, 290), VERDE);
        f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230));
        f->AddCircleFilled(ImVec2(100, 100), 10, VERDE);
    });
    auto indices = [](const ImDrawData& x) {
        std::vector<std::vector<ImDrawIdx>> r;
        for (int i = 0; i < x.CmdListsCount; ++i)
            r.emplace_back(x.CmdLists[i]->IdxBuffer.begin(), x.CmdLists[i]->IdxBuffer.end());
        return r;
    };
    const std::string entero = lo_que_queda(d);
    const auto indices_enteros = indices(d);
    ReservaDibujo reserva;
    reserva.guardar(d);
    for (const AreaPixeles& p : {AreaPixeles{104, 94, 168, 158}, AreaPixeles{310, 260, 330, 280}}) {
        recortar_a(d, p);
        quitar_lo_tapado(d, p, OPACAS);
        EXPECT_NE(lo_que_queda(d), entero);
        reserva.restaurar(d);
        EXPECT_EQ(lo_que_queda(d), entero);
        EXPECT_EQ(indices(d), indices_enteros);
    }
}
