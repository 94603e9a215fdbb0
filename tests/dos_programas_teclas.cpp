// Two real programs: a shortcut released Ctrl first (Ctrl down, A down,
// Ctrl up, A up, as `xdotool key ctrl+a` may do) leaves no key down on the
// helped computer and types one "a", not a repeating one.
#include "apoyo/sesion_abierta.hpp"

// After the rig: Xlib's macros (None, Bool) break gtest's headers.
#include "apoyo/cliente_teclas.hpp"

#include <X11/keysym.h>

using namespace prueba;
using namespace std::chrono_literals;

namespace {

// X repeats a key left down after 660 ms, 25 times a second.
constexpr auto SIN_REPETIR = 1500ms;

TEST(DosProgramasTeclas, CtrlSoltadoPrimeroNoDejaLaLetraAbajo) {
    if (auto falta = falta_herramienta()) GTEST_SKIP() << "falta " << *falta << " (scripts/preparar.sh lo instala)";
    DosProgramas rig;
    const std::string error = rig.arrancar();
    ASSERT_EQ(error, "") << "\ntécnico:\n" << rig.registro(rig.tecnico) << "\nayudado:\n" << rig.registro(rig.ayudado);
    X11 xa(rig.ayudado.pantalla()), xt(rig.tecnico.pantalla());
    SesionAbierta s;
    ASSERT_EQ(abrir_sesion(rig, xt, xa, s), "");
    Cuadrantes cuadrantes(xa.d());
    std::array<int, 4> rect{};
    ASSERT_EQ(esperar_cuadrantes(xt, s.tecnico, xa.d(), rect), "");
    cuadrantes.enfocar();

    auto letras_a = [&] {
        const auto& p = cuadrantes.pulsaciones();
        return std::count_if(p.begin(), p.end(), [](const Cuadrantes::Pulsacion& t) { return t.tecla == XK_a; });
    };
    ASSERT_EQ(ejecutar_en(rig.tecnico.pantalla(),
                          {"xdotool", "keydown", "ctrl", "keydown", "a", "keyup", "ctrl", "keyup", "a"}),
              0);
    ASSERT_TRUE(esperar([&] { return letras_a() >= 1; }, 10s)) << "no llegó la a; técnico:\n"
                                                               << rig.registro(rig.tecnico);
    // Watched over a span, not waited for: X would have repeated a key left down by now.
    std::this_thread::sleep_for(SIN_REPETIR);
    EXPECT_EQ(letras_a(), 1);
    EXPECT_TRUE(prueba::teclas_arriba(xa.d()));
}

}  // namespace
