// The helped computer on a Wayland desktop: its program runs on Xwayland
// under a headless weston, the technician's on Xvfb, over the real servers.
#include "apoyo/sesion_abierta.hpp"
#include "apoyo/weston.hpp"

#include <X11/extensions/XTest.h>

#include <signal.h>
#include <sys/wait.h>

using namespace prueba;
using namespace std::chrono_literals;

namespace {

// A click through XTest at window point p. The test tools' pointer warp to
// the root window is itself enough to crash this Xwayland, so none is made.
void clic_xtest(Display* d, Window w, std::pair<int, int> p) {
    int x = 0, y = 0;
    Window hijo = 0;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), p.first, p.second, &x, &y, &hijo);
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
}

// The child is still running (not ended, not a zombie).
bool vivo(pid_t pid) { return pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0; }

class Wayland : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto falta = falta_herramienta()) GTEST_SKIP() << "falta " << *falta << " (scripts/preparar.sh lo instala)";
        if (!en_path("weston") || !en_path("Xwayland")) GTEST_SKIP() << "falta weston o Xwayland";
        weston = std::make_unique<Weston>();
        if (!weston->listo()) GTEST_SKIP() << "weston no arrancó:\n" << leer(weston->registro);
        rig.ayudado.pantalla_externa = weston->pantalla();
        const std::string error = rig.arrancar();
        ASSERT_EQ(error, "");
        rig.arrancar_programa(rig.ayudado, {}, weston->entorno());
        rig.arrancar_programa(rig.tecnico);
        ASSERT_TRUE(rig.esperar_anotado()) << "\nayudado:\n" << rig.registro(rig.ayudado);
    }

    std::unique_ptr<Weston> weston;
    DosProgramas rig{DosProgramas::Opciones{.programas = false}};
};

// "Aceptar" on Xwayland ends neither the X server nor the program.
TEST_F(Wayland, AceptarNoTerminaElServidorNiElPrograma) {
    X11 xa(rig.ayudado.pantalla()), xt(rig.tecnico.pantalla());
    ASSERT_NE(xa.d(), nullptr);
    const pid_t xwayland = weston->xwayland();
    ASSERT_GT(xwayland, 0) << leer(weston->registro);

    auto wa = xa.buscar(TITULO_PROGRAMA, 30s);
    auto wt = xt.buscar(TITULO_PROGRAMA, 30s);
    ASSERT_TRUE(wa && wt);
    std::string clave;
    std::pair<int, int> aceptar;
    ASSERT_EQ(clave_en_pantalla(xa, *wa, clave), "");
    ASSERT_EQ(teclear_codigo_y_clave(rig, xt, *wt, clave), "");
    ASSERT_EQ(esperar_solicitud(rig, xa, *wa, aceptar), "");
    clic_xtest(xa.d(), *wa, aceptar);

    ImagenX ia;
    const bool compacta = esperar(
        [&] {
            ia = xa.imagen(*wa);
            return ia.ancho == 360 && ia.alto == 460;
        },
        30s);
    EXPECT_TRUE(compacta) << foto(ia, "brinvel-wayland.png");
    // The session's capture has run, and says why there is no picture rather
    // than sending a black one.
    EXPECT_TRUE(esperar(
        [&] {
            return rig.registro(rig.ayudado).find("el escritorio usa Wayland: su pantalla no se puede capturar") !=
                   std::string::npos;
        },
        30s))
        << rig.registro(rig.ayudado);
    EXPECT_EQ(::kill(xwayland, 0), 0) << "Xwayland terminó:\n" << leer(weston->registro);
    EXPECT_TRUE(vivo(rig.ayudado.programa.pid)) << rig.registro(rig.ayudado);
    // Told at start too, on standard error and in the log.
    EXPECT_NE(rig.registro(rig.ayudado).find("Este escritorio usa Wayland: el técnico no puede ver su pantalla"),
              std::string::npos);
    EXPECT_NE(leer(rig.ayudado.datos() / "brinvel.log").find("escritorio Wayland: "), std::string::npos);
}

}  // namespace
