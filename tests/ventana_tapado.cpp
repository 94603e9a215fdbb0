// Painting part of a frame: where an opaque picture covers all the pixels
// being painted, what was drawn before it there is dropped (and the pixels
// need no clearing); whatever is drawn after it stays. A picture that does not
// cover the part, has transparency, is not upright or is clipped short hides
// nothing.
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
        {"mirrored is still upright", [](ImDrawList*, ImDrawList* f) {
             f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230), ImVec2(1, 1), ImVec2(0, 0));
         },
         {104, 94, 168, 158}, true, "i6 "},
        {"of two pictures, the later hides the earlier", [](ImDrawList*, ImDrawList* f) {
             f->AddImage(OTRA, ImVec2(0, 0), ImVec2(400, 300));
             f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230));
         },
         {104, 94, 168, 158}, true, "i6 "},
        {"one pixel past its edge", imagen, {39, 94, 168, 158}, false, ""},
        {"another texture", [](ImDrawList*, ImDrawList* f) {
             f->AddImage(reinterpret_cast<ImTextureID>(uintptr_t{9}), ImVec2(40, 30), ImVec2(360, 230));
         },
         {104, 94, 168, 158}, false, ""},
        {"drawn half transparent", [](ImDrawList*, ImDrawList* f) {
             f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230), ImVec2(0, 0), ImVec2(1, 1),
                         IM_COL32(255, 255, 255, 128));
         },
         {104, 94, 168, 158}, false, ""},
        {"turned", [](ImDrawList*, ImDrawList* f) {
             f->AddImageQuad(IMAGEN, ImVec2(200, 20), ImVec2(380, 150), ImVec2(200, 280), ImVec2(20, 150));
         },
         {180, 130, 220, 170}, false, ""},
        {"clipped short of the part", [](ImDrawList*, ImDrawList* f) {
             f->PushClipRect(ImVec2(0, 0), ImVec2(150, 300));
             f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230));
             f->PopClipRect();
         },
         {104, 94, 168, 158}, false, ""},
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
        ImDrawData& d = cuadro([](ImDrawList*, ImDrawList* f) { f->AddImage(IMAGEN, ImVec2(40, 30), ImVec2(360, 230)); });
        const std::string antes = lo_que_queda(d);
        EXPECT_FALSE(quitar_lo_tapado(d, area, opacas));
        EXPECT_EQ(lo_que_queda(d), antes);
    }
}
