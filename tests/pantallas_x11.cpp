// The X11 display layer against a private Xvfb server started by each test.
#include <gtest/gtest.h>

#include "apoyo/servidor_x.hpp"
#include "captura/captura.hpp"
#include "captura/capturador.hpp"
#include "captura/geometria.hpp"
#include "captura/pantallas.hpp"
#include "captura/transformar.hpp"
#include "plataforma/pantallas_x11.hpp"
#include "plataforma/x11.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace brinvel;
using namespace std::chrono_literals;

namespace {

using prueba::ejecutar;
using prueba::ServidorX;

// xrandr comes with the setup (x11-xserver-utils).
// Draws `img` (RGBA) on the root window at (x, y) through its own connection.
void dibujar(const ImagenRgba& img, int x, int y) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    const int s = DefaultScreen(d);
    XImage* im = XCreateImage(d, DefaultVisual(d, s), static_cast<unsigned>(DefaultDepth(d, s)), ZPixmap, 0, nullptr,
                              img.ancho, img.alto, 32, 0);
    ASSERT_NE(im, nullptr);
    im->data = static_cast<char*>(std::malloc(size_t(im->bytes_per_line) * img.alto));
    for (uint32_t j = 0; j < img.alto; ++j)
        for (uint32_t i = 0; i < img.ancho; ++i) {
            const uint8_t* p = img.pixel(i, j);
            XPutPixel(im, int(i), int(j), (unsigned long)p[0] << 16 | (unsigned long)p[1] << 8 | p[2]);
        }
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    XPutImage(d, DefaultRootWindow(d), gc, im, 0, 0, x, y, img.ancho, img.alto);
    XSync(d, False);
    XFreeGC(d, gc);
    XDestroyImage(im);
    XCloseDisplay(d);
}

ImagenRgba patron(uint32_t w, uint32_t h) {
    ImagenRgba img(w, h);
    std::mt19937 azar(11);
    for (size_t i = 0; i < img.pixeles.size(); i += 4) {
        const uint32_t v = azar();
        img.pixeles[i] = uint8_t(v), img.pixeles[i + 1] = uint8_t(v >> 8), img.pixeles[i + 2] = uint8_t(v >> 16);
        img.pixeles[i + 3] = 255;
    }
    return img;
}

// Defines a monitor without outputs, as `xrandr --setmonitor` does.
void poner_monitor(const char* nombre, int x, int y, int w, int h, bool primario) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    XRRMonitorInfo* m = XRRAllocateMonitor(d, 0);
    m->name = XInternAtom(d, nombre, False);
    m->x = x, m->y = y, m->width = w, m->height = h;
    m->mwidth = w / 4, m->mheight = h / 4;
    m->primary = primario;
    XRRSetMonitor(d, DefaultRootWindow(d), m);
    XSync(d, False);
    XRRFreeMonitors(m);
    XCloseDisplay(d);
}

// Name of a monitor identifier.
std::string nombre_de(IdPantalla id) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    char* n = XGetAtomName(d, id);
    std::string r = n ? n : "";
    if (n) XFree(n);
    XCloseDisplay(d);
    return r;
}

}  // namespace

TEST(PantallasX11, UnaPantallaSinEdid) {
    ServidorX x;
    REQUIERE_XVFB(x);
    auto s = pantallas_x11();
    EXPECT_EQ(listar_pantallas(*s), (std::vector<Pantalla>{{"Display #0", 1920, 1080, true}}));
}

TEST(PantallasX11, NumeroDeModeloDelEdid) {
    ServidorX x;
    REQUIERE_XVFB(x);
    {
        // Give the output an EDID block whose product code is 0x1234.
        Display* d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        XRRScreenResources* recursos = XRRGetScreenResources(d, DefaultRootWindow(d));
        ASSERT_NE(recursos, nullptr);
        ASSERT_GE(recursos->noutput, 1);
        std::vector<unsigned char> edid(128, 0);
        const unsigned char cabecera[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        std::copy(cabecera, cabecera + 8, edid.begin());
        edid[10] = 0x34;
        edid[11] = 0x12;
        const Atom nombre = XInternAtom(d, "EDID", False);
        XRRChangeOutputProperty(d, recursos->outputs[0], nombre, XA_INTEGER, 8, PropModeReplace, edid.data(),
                                static_cast<int>(edid.size()));
        XSync(d, False);
        XRRFreeScreenResources(recursos);
        XCloseDisplay(d);
    }
    auto s = pantallas_x11();
    EXPECT_EQ(listar_pantallas(*s), (std::vector<Pantalla>{{"Display #4660", 1920, 1080, true}}));
}

TEST(PantallasX11, DosMonitoresEnOrden) {
    ServidorX x;
    REQUIERE_XVFB(x);
    REQUIERE_XRANDR();
    // Listed by the server in creation order: right one first.
    ASSERT_EQ(ejecutar({"xrandr", "--setmonitor", "der", "960/254x1080/286+960+0", "none"}), 0);
    ASSERT_EQ(ejecutar({"xrandr", "--setmonitor", "izq", "960/254x1080/286+0+0", "screen"}), 0);
    auto s = pantallas_x11();
    auto crudas = s->pantallas(16);
    ASSERT_TRUE(crudas);
    ASSERT_EQ(crudas->size(), 2u);
    EXPECT_EQ(nombre_de((*crudas)[0]), "der");

    // None is primary: the one at (0, 0) is the main display and goes first.
    const auto ids = pantallas_activas(*s);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(nombre_de(ids[0]), "izq");
    EXPECT_EQ(nombre_de(ids[1]), "der");
    EXPECT_EQ(listar_pantallas(*s),
              (std::vector<Pantalla>{{"Display #0", 960, 1080, true}, {"Display #0", 960, 1080, false}}));
    EXPECT_EQ(s->limites(ids[1]), (Limites{960, 0, 960, 1080}));
}

TEST(PantallasX11, LaPrimariaVaPrimero) {
    ServidorX x;
    REQUIERE_XVFB(x);
    poner_monitor("izq", 0, 0, 960, 1080, false);
    poner_monitor("der", 960, 0, 960, 1080, true);
    auto s = pantallas_x11();
    // The whole-screen monitor stays too; it ties with izq on the left edge
    // and keeps the server's order.
    const auto ids = pantallas_activas(*s);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(nombre_de(ids[0]), "der");
    EXPECT_EQ(nombre_de(ids[1]), "izq");
    EXPECT_EQ(nombre_de(ids[2]), "screen");
    EXPECT_TRUE(s->es_principal(ids[0]));
    EXPECT_FALSE(s->es_principal(ids[1]));
    EXPECT_FALSE(s->es_principal(ids[2]));
}

TEST(PantallasX11, CapturaExactaDeUnPatron) {
    ServidorX x;
    REQUIERE_XVFB(x);
    const ImagenRgba img = patron(300, 200);
    dibujar(img, 1000, 500);
    for (bool shm : {true, false}) {
        auto s = pantallas_x11(shm);
        for (int vuelta = 0; vuelta < 2; ++vuelta) {  // the shared segment is reused
            auto v = s->capturar({1000, 500, 300, 200});
            ASSERT_TRUE(v) << v.error().mostrar();
            EXPECT_TRUE(v->alfa_indefinido);
            ImagenRgba r;
            ASSERT_TRUE(imagen_de_captura(*v, r));
            EXPECT_TRUE(r == img) << (shm ? "MIT-SHM" : "GetImage");
        }
        // Partly outside the screen: an error, and the process goes on.
        auto fuera = s->capturar({1800, 1000, 300, 200});
        ASSERT_FALSE(fuera);
        EXPECT_NE(fuera.error().mostrar().find("X11"), std::string::npos) << fuera.error().mostrar();
        EXPECT_TRUE(s->capturar({0, 0, 10, 10}));
    }
}

TEST(PantallasX11, ElCicloCapturaLaPantallaElegida) {
    ServidorX x;
    REQUIERE_XVFB(x);
    REQUIERE_XRANDR();
    ASSERT_EQ(ejecutar({"xrandr", "--setmonitor", "izq", "960/254x1080/286+0+0", "screen"}), 0);
    ASSERT_EQ(ejecutar({"xrandr", "--setmonitor", "der", "960/254x1080/286+960+0", "none"}), 0);
    const ImagenRgba img = patron(64, 64);
    dibujar(img, 960, 0);
    auto s = pantallas_x11();
    Capturador cap(*s, 4096, Reloj::Instante{}, 8);
    auto r = cap.ciclo(Reloj::Instante{}, 1, 0);
    ASSERT_TRUE(std::holds_alternative<CuadroPantalla>(r));
    const auto& c = std::get<CuadroPantalla>(r);
    EXPECT_EQ(c.ancho, 960u);
    EXPECT_EQ(c.alto, 1080u);
    EXPECT_EQ(c.mosaicos.size(), 15u * 17u);
    EXPECT_EQ(leer_geometria(), (Geometria{960, 0, 960, 1080}));
}

TEST(PantallasX11, CambioDeModo) {
    ServidorX x;
    REQUIERE_XVFB(x);
    REQUIERE_XRANDR();
    auto s = pantallas_x11();
    Capturador cap(*s, 4096, Reloj::Instante{}, 8);
    auto r = cap.ciclo(Reloj::Instante{}, 0, 0);
    ASSERT_TRUE(std::holds_alternative<CuadroPantalla>(r));
    EXPECT_EQ(std::get<CuadroPantalla>(r).ancho, 1920u);

    if (ejecutar({"xrandr", "--newmode", "1280x720", "74.25", "1280", "1390", "1430", "1650", "720", "725", "730",
                  "750", "+hsync", "+vsync"}) != 0 ||
        ejecutar({"xrandr", "--addmode", "screen", "1280x720"}) != 0 ||
        ejecutar({"xrandr", "--output", "screen", "--mode", "1280x720"}) != 0)
        GTEST_SKIP() << "este Xvfb no puede cambiar de modo";

    // The old rectangle no longer fits the screen: an error, not an exit.
    auto vieja = s->capturar({0, 0, 1920, 1080});
    EXPECT_FALSE(vieja);

    r = cap.ciclo(Reloj::Instante{} + 100ms, 0, 0);
    ASSERT_TRUE(std::holds_alternative<CuadroPantalla>(r)) << r.index();
    const auto& c = std::get<CuadroPantalla>(r);
    EXPECT_EQ(c.ancho, 1280u);
    EXPECT_EQ(c.alto, 720u);
    EXPECT_EQ(c.mosaicos.size(), 20u * 12u);
    EXPECT_EQ(cap.pendientes().size(), 240u);
}

TEST(PantallasX11, ElHiloDeCaptura) {
    ServidorX x;
    REQUIERE_XVFB(x);
    CeldasCaptura celdas;
    auto [emisor, receptor] = cola<CuadroPantalla>(1);
    ParametrosCaptura p{celdas, std::move(emisor), 4096};
    std::thread hilo([p = std::move(p)]() mutable {
        auto pantallas = pantallas_del_sistema();
        RelojSistema reloj;
        bucle_captura(std::move(p), *pantallas, reloj);
    });
    auto primero = receptor.recibir_bloqueando();
    ASSERT_TRUE(primero);
    EXPECT_EQ(primero->ancho, 1920u);
    EXPECT_EQ(primero->alto, 1080u);
    EXPECT_EQ(primero->mosaicos.size(), 510u);
    EXPECT_EQ(leer_geometria(), (Geometria{0, 0, 1920, 1080}));
    celdas.detener->store(true);
    hilo.join();
}

int errores_ajenos = 0;
int manejador_ajeno(Display*, XErrorEvent*) {
    ++errores_ajenos;
    return 0;
}

TEST(PantallasX11, ErroresDeOtraBibliotecaLeLlegan) {
    ServidorX x;
    REQUIERE_XVFB(x);
    auto s = pantallas_x11();
    ASSERT_TRUE(s->pantallas(16));
    // Another library puts its own handler in, as GLFW does around its calls.
    XSetErrorHandler(manejador_ajeno);
    Display* otra = XOpenDisplay(nullptr);
    ASSERT_NE(otra, nullptr);
    // Our next call takes the errors of our connection again...
    EXPECT_FALSE(s->capturar({1800, 1000, 300, 200}));
    EXPECT_EQ(errores_ajenos, 0);
    // ...and passes those of other connections on.
    XImage* im = XGetImage(otra, DefaultRootWindow(otra), 5000, 5000, 10, 10, AllPlanes, ZPixmap);
    EXPECT_EQ(im, nullptr);
    XSync(otra, False);
    EXPECT_EQ(errores_ajenos, 1);
    // Xlib's exiting default put back by that library is replaced too.
    XSetErrorHandler(nullptr);
    EXPECT_FALSE(s->capturar({1800, 1000, 300, 200}));
    XCloseDisplay(otra);
}

TEST(PantallasX11, ServidorPerdidoNoTerminaElProceso) {
    ServidorX x;
    REQUIERE_XVFB(x);
    auto s = pantallas_x11();
    ASSERT_TRUE(s->capturar({0, 0, 100, 100}));
    x.matar();
    EXPECT_FALSE(s->capturar({0, 0, 100, 100}));
    // The freed display number goes to the next server that starts, often a
    // parallel test's: the next connection is sought where none runs.
    ::setenv("DISPLAY", ":9999", 1);
    EXPECT_FALSE(s->pantallas(16));
    EXPECT_TRUE(pantallas_activas(*s).empty());
    // A new server on the same thread: the next call reconnects.
    ServidorX otro;
    REQUIERE_XVFB(otro);
    auto v = s->capturar({0, 0, 100, 100});
    EXPECT_TRUE(v) << v.error().mostrar();
    EXPECT_EQ(pantallas_activas(*s).size(), 1u);
}
