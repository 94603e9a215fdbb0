// Widgets drawn in headless toolkit frames: the colours they paint by state,
// the pointer they ask for, where a bubble wraps.
#include "apoyo/fuentes_prueba.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/tema.hpp"
#include "piezas/widgets.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <set>

namespace brinvel {
namespace {

class WidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        fuentes = prueba::fuentes_de_prueba();
    }
    void TearDown() override {
        fuentes.reset();
        ImGui::DestroyContext();
    }

    // Runs a few frames with the pointer at `raton` (with `clic`, pressed in
    // the third and released in the fourth); returns what `f` returned in
    // each frame.
    template <class F>
    auto cuadros(ImVec2 raton, bool clic, F&& f) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        std::vector<decltype(f())> r;
        for (int i = 0; i < 4; ++i) {
            io.MousePos = raton;
            io.MouseDown[0] = clic && i == 2;
            ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
            ImGui::Begin("prueba", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::PopStyleVar();
            r.push_back(f());
            cursor = ImGui::GetMouseCursor();
            ImGui::End();
            ImGui::Render();
        }
        return r;
    }
    static bool alguno(const std::vector<bool>& v) { return std::find(v.begin(), v.end(), true) != v.end(); }

    // Colours of the vertices drawn in the last frame, opaque ones only.
    std::set<ImU32> colores() const {
        std::set<ImU32> s;
        ImDrawData* d = ImGui::GetDrawData();
        for (int i = 0; i < d->CmdListsCount; ++i)
            for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer)
                if ((v.col >> IM_COL32_A_SHIFT) == 0xff) s.insert(v.col);
        return s;
    }

    // Bounding box of the vertices of colour `c` in the last frame.
    ImRect caja(ImU32 c) const {
        ImRect r(ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX));
        ImDrawData* d = ImGui::GetDrawData();
        for (int i = 0; i < d->CmdListsCount; ++i)
            for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer)
                if (v.col == c) r.Add(v.pos);
        return r;
    }

    std::unique_ptr<Fuentes> fuentes;
    ImGuiMouseCursor cursor = ImGuiMouseCursor_Arrow;
};

TEST_F(WidgetsTest, BotonPrincipalPorEstado) {
    auto dibujar = [&](bool apagado) {
        return [apagado] {
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            if (apagado) ImGui::BeginDisabled();
            bool p = boton_principal("Conectar", 300).pulsado;
            if (apagado) ImGui::EndDisabled();
            return p;
        };
    };
    // At rest: black with the green square.
    cuadros(ImVec2(700, 500), false, dibujar(false));
    auto c = colores();
    EXPECT_TRUE(c.count(rgb(0x000000)));
    EXPECT_TRUE(c.count(color::VERDE));
    EXPECT_NE(cursor, ImGuiMouseCursor_Hand);
    // Hovered: dark grey and the pointing hand.
    cuadros(ImVec2(50, 30), false, dibujar(false));
    c = colores();
    EXPECT_TRUE(c.count(rgb(0x1c221e)));
    EXPECT_FALSE(c.count(rgb(0x000000)));
    EXPECT_EQ(cursor, ImGuiMouseCursor_Hand);
    // Disabled: grey, pale green, no hand, no click.
    bool pulsado = alguno(cuadros(ImVec2(50, 30), true, dibujar(true)));
    c = colores();
    EXPECT_TRUE(c.count(rgb(0x9aa19d)));
    EXPECT_TRUE(c.count(rgb(0x7fb893)));
    EXPECT_FALSE(c.count(color::VERDE));
    EXPECT_NE(cursor, ImGuiMouseCursor_Hand);
    EXPECT_FALSE(pulsado);
    // Enabled, a click counts.
    EXPECT_TRUE(alguno(cuadros(ImVec2(50, 30), true, dibujar(false))));
    // The arrow square is 46 x 46 at the right end.
    cuadros(ImVec2(700, 500), false, dibujar(false));
    ImRect v = caja(color::VERDE);
    EXPECT_NEAR(v.Max.x, 310, 1.0);
    // Anti-aliased fills put their solid vertices half a pixel inside each
    // edge, so a 46-point square measures 45 between them.
    EXPECT_NEAR(v.GetWidth(), 45.5, 1.0);
    EXPECT_NEAR(v.GetHeight(), 45.5, 1.0);
}

TEST_F(WidgetsTest, BotonEstiloSeleccionadoSoloCambiaColores) {
    auto dibujar = [](bool sel) {
        return [sel] {
            ImGui::SetCursorScreenPos(ImVec2(10, 10));
            boton_estilo("+", sel);
            return ImGui::GetItemRectSize().y;
        };
    };
    float alto_normal = cuadros(ImVec2(700, 500), false, dibujar(false)).back();
    auto normal = colores();
    float alto_sel = cuadros(ImVec2(700, 500), false, dibujar(true)).back();
    auto sel = colores();
    EXPECT_EQ(alto_normal, alto_sel);
    EXPECT_GE(alto_normal, 28.0f);
    EXPECT_TRUE(normal.count(color::BORDE));
    EXPECT_TRUE(normal.count(color::TEXTO));  // the text
    EXPECT_FALSE(sel.count(color::BORDE));
    EXPECT_TRUE(sel.count(color::TEXTO));   // fill and border
    EXPECT_TRUE(sel.count(color::BLANCO));  // the text
}

TEST_F(WidgetsTest, BurbujaEnvuelveAl88PorCientoYSeAlineaSegunQuienEscribe) {
    const std::string largo(300, 'x');  // no spaces: wrapped by characters
    for (bool propio : {true, false}) {
        cuadros(ImVec2(700, 500), false, [&] {
            ImGui::SetCursorScreenPos(ImVec2(100, 10));
            ImGui::BeginChild("bloque", ImVec2(400, 500));
            etiqueta_enmarcada(std::nullopt, propio, largo);
            ImGui::EndChild();
            return 0;
        });
        ImU32 fondo = propio ? color::VERDE : color::PANEL;
        ImRect b = caja(fondo);
        EXPECT_LE(b.GetWidth(), 400 * 0.88f + 20 + 1) << propio;
        EXPECT_GE(b.GetWidth(), 400 * 0.88f - 20) << propio;
        EXPECT_GT(b.GetHeight(), 40) << propio;  // several lines
        if (propio) {
            EXPECT_NEAR(b.Max.x, 500, 1.0);
        } else {
            EXPECT_NEAR(b.Min.x, 100, 1.0);
        }
        // Without a caption nothing grey is drawn.
        EXPECT_FALSE(colores().count(color::GRIS));
    }
    cuadros(ImVec2(700, 500), false, [&] {
        etiqueta_enmarcada(std::string("Ana · 10:42"), false, "hola");
        return 0;
    });
    EXPECT_TRUE(colores().count(color::GRIS));
}

TEST_F(WidgetsTest, BotonIconoOscuroSinBordeYClaroConBorde) {
    cuadros(ImVec2(700, 500), false, [] {
        ImGui::SetCursorScreenPos(ImVec2(10, 10));
        boton_icono(icono::AJUSTES, color::TEXTO, "Ajustes", false);
        return ImGui::GetItemRectSize().x;
    });
    EXPECT_TRUE(colores().count(color::BORDE));
    float lado = cuadros(ImVec2(700, 500), false, [] {
                     ImGui::SetCursorScreenPos(ImVec2(10, 10));
                     boton_icono(icono::COPIAR, color::BLANCO, "Copiar código", true);
                     return ImGui::GetItemRectSize().x;
                 }).back();
    EXPECT_FALSE(colores().count(color::BORDE));
    EXPECT_GE(lado, 38.0f);
}

TEST_F(WidgetsTest, CerrarPanelLimpiaLaBandera) {
    bool abierto = true;
    cuadros(ImVec2(15, 15), true, [&] {
        ImGui::SetCursorScreenPos(ImVec2(5, 5));
        boton_cerrar_panel(abierto);
        return 0;
    });
    EXPECT_FALSE(abierto);
}

}  // namespace
}  // namespace brinvel
