// Two real programs, a technician and a helped computer, each on its own X
// display with a window manager, over the real directory and relay servers.
#include "apoyo/sesion_abierta.hpp"

using namespace prueba;
using namespace std::chrono_literals;

namespace {

class SesionDosEquipos : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto falta = falta_herramienta()) GTEST_SKIP() << "falta " << *falta << " (scripts/preparar.sh lo instala)";
        const std::string error = rig.arrancar();
        ASSERT_EQ(error, "") << "\ntécnico:\n" << rig.registro(rig.tecnico) << "\nayudado:\n"
                             << rig.registro(rig.ayudado);
    }

    DosProgramas rig;
};

TEST_F(SesionDosEquipos, AmbasVentanasAparecen) {
    for (auto* lado : {&rig.tecnico, &rig.ayudado}) {
        X11 x(lado->pantalla());
        ASSERT_NE(x.d(), nullptr);
        auto w = x.buscar(TITULO_PROGRAMA, 30s);
        ASSERT_TRUE(w) << lado->nombre << ":\n" << rig.registro(*lado);
        EXPECT_EQ(x.pid_de(*w), lado->programa.pid);
    }
}

// The technician types the code and the key read off the helped screen; the
// helped person accepts; the helped window goes compact.
TEST_F(SesionDosEquipos, CodigoYClaveLeidaEnPantallaAbrenLaSesion) {
    X11 xa(rig.ayudado.pantalla()), xt(rig.tecnico.pantalla());
    SesionAbierta s;
    ASSERT_EQ(abrir_sesion(rig, xt, xa, s), "");
    const Window wa = s.ayudado, wt = s.tecnico;
    const std::string pt = rig.tecnico.pantalla();
    ImagenX it;

    // Where the compact window goes on this 1280×800 screen.
    std::optional<std::pair<int, int>> exterior;
    EXPECT_TRUE(esperar([&] {
        exterior = posicion_exterior(xa.d(), wa);
        return exterior == std::make_pair(896, 260);
    }, 10s)) << (exterior ? std::to_string(exterior->first) + ", " + std::to_string(exterior->second) : "sin marco");

    // The technician sees the helped screen: each quadrant's centre in its
    // colour (JPEG with halved chroma blurs primaries a little).
    Cuadrantes cuadrantes(xa.d());
    const int ancho_ayudado = DisplayWidth(xa.d(), DefaultScreen(xa.d()));
    const int alto_ayudado = DisplayHeight(xa.d(), DefaultScreen(xa.d()));
    std::string visto;
    std::optional<std::array<int, 4>> rect;
    ASSERT_TRUE(esperar([&] {
        it = xt.imagen(wt);
        const auto r = rect = it.vacia() ? std::nullopt : rectangulo_imagen(it);
        if (!r) return false;
        visto.clear();
        bool todos = true;
        for (int q = 0; q < 4; ++q) {
            const auto [cx, cy] = Cuadrantes::centro(q);
            const int x = (*r)[0] + cx * ((*r)[2] - (*r)[0]) / ancho_ayudado;
            const int y = (*r)[1] + cy * ((*r)[3] - (*r)[1]) / alto_ayudado;
            char c[16];
            std::snprintf(c, sizeof c, " %06x", it.en(x, y));
            visto += c;
            todos = todos && parecido(it.en(x, y), Cuadrantes::COLORES[q], 40);
        }
        return todos;
    }, 30s)) << "centros:" << visto << "; foto: " << foto(it, "brinvel-tecnico.png");

    // A click on the first quadrant's centre in the view arrives there.
    const auto [cx, cy] = Cuadrantes::centro(0);
    const std::pair<int, int> en_vista{(*rect)[0] + cx * ((*rect)[2] - (*rect)[0]) / ancho_ayudado,
                                       (*rect)[1] + cy * ((*rect)[3] - (*rect)[1]) / alto_ayudado};
    clic_en(pt, wt, en_vista);
    std::optional<std::pair<int, int>> llegado;
    ASSERT_TRUE(esperar([&] { return (llegado = cuadrantes.clic()).has_value(); }, 5s)) << "no llegó el clic";
    EXPECT_LE(std::abs(llegado->first - cx), 4) << llegado->first << ", " << llegado->second;
    EXPECT_LE(std::abs(llegado->second - cy), 4) << llegado->first << ", " << llegado->second;

    // Text typed over the view arrives as key presses in the focused window.
    cuadrantes.enfocar();
    ASSERT_EQ(ejecutar_en(pt, {"xdotool", "type", "--delay", "20", "hola"}), 0);
    EXPECT_TRUE(esperar([&] { return cuadrantes.tecleado() == "hola"; }, 10s)) << "llegó: " << cuadrantes.tecleado();
}

}  // namespace
