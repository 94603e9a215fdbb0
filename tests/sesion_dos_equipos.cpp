// Two real programs, a technician and a helped computer, each on its own X
// display with a window manager, over the real directory and relay servers.
#include "apoyo/dos_programas.hpp"
#include "apoyo/esperar.hpp"
#include "apoyo/leer_clave.hpp"

#include <array>
#include <cstdio>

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

// A band of `color` at least `minimo` wide below row `desde`, in columns
// [xa, xb): its centre.
std::optional<std::pair<int, int>> banda(const ImagenX& i, uint32_t color, int minimo, int desde, int xa, int xb) {
    for (int y = desde; y < i.alto; ++y) {
        int largo = 0;
        for (int x = xa; x < std::min(xb, i.ancho); ++x) {
            largo = i.en(x, y) == color ? largo + 1 : 0;
            if (largo >= minimo) {
                int x1 = x;
                while (x1 + 1 < i.ancho && i.en(x1 + 1, y) == color) ++x1;
                int y1 = y;
                while (y1 + 1 < i.alto && i.en(x1 - 1, y1 + 1) == color) ++y1;
                return std::make_pair((x1 - largo + 1 + x1) / 2, (y + y1) / 2);
            }
        }
    }
    return std::nullopt;
}

// The row of the focused text field's dark green outline in columns [xa, xb),
// or -1 when no field has the focus. The one-point line straddles two rows,
// each half covered: #0b5d29 over white.
int fila_campo_enfocado(const ImagenX& i, int xa, int xb) {
    constexpr uint32_t TRAZO = 0x7fa88eu;
    constexpr int MINIMO = 150, TOLERANCIA = 12;
    auto cerca = [](uint32_t a, uint32_t b) {
        for (int d = 0; d < 24; d += 8)
            if (std::abs(static_cast<int>((a >> d) & 0xff) - static_cast<int>((b >> d) & 0xff)) > TOLERANCIA)
                return false;
        return true;
    };
    for (int y = 0; y < i.alto; ++y)
        for (int x = xa, largo = 0; x < std::min(xb, i.ancho); ++x) {
            largo = cerca(i.en(x, y), TRAZO) ? largo + 1 : 0;
            if (largo >= MINIMO) return y;
        }
    return -1;
}

// The request's "Aceptar": a black bar that runs straight into its green arrow
// square. Dark bars behind the backdrop stay black, but their green is dimmed,
// so only the dialog's own button matches. Its centre.
std::optional<std::pair<int, int>> boton_aceptar(const ImagenX& i) {
    constexpr uint32_t NEGRO = 0x000000u, VERDE = 0x16a34au;
    constexpr int MINIMO = 150;
    std::optional<std::pair<int, int>> tramo;  // first and last column of the bar
    int y0 = -1, y1 = -1;
    for (int y = 0; y < i.alto; ++y) {
        std::optional<std::pair<int, int>> aqui;
        for (int x = 0, largo = 0; x + 1 < i.ancho && !aqui; ++x) {
            largo = i.en(x, y) == NEGRO ? largo + 1 : 0;
            if (largo >= MINIMO && i.en(x + 1, y) == VERDE) aqui = std::make_pair(x - largo + 1, x);
        }
        if (aqui && (!tramo || *tramo == *aqui)) {
            if (!tramo) y0 = y;
            tramo = aqui;
            y1 = y;
        } else if (tramo) {
            break;
        }
    }
    if (!tramo) return std::nullopt;
    return std::make_pair((tramo->first + tramo->second) / 2, (y0 + y1) / 2);
}

// Where the window manager's frame around `w` starts on the root window.
std::optional<std::pair<int, int>> posicion_exterior(Display* d, Window w) {
    int x = 0, y = 0;
    Window hijo = 0;
    if (!XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &hijo)) return std::nullopt;
    Atom tipo = 0;
    int formato = 0;
    unsigned long n = 0, resto = 0;
    unsigned char* datos = nullptr;
    const Atom extension = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
    if (XGetWindowProperty(d, w, extension, 0, 4, False, XA_CARDINAL, &tipo, &formato, &n, &resto, &datos) != Success)
        return std::nullopt;
    std::optional<std::pair<int, int>> r;
    if (datos && formato == 32 && n == 4) {
        const auto* bordes = reinterpret_cast<const long*>(datos);  // left, right, top, bottom
        r = std::make_pair(x - static_cast<int>(bordes[0]), y - static_cast<int>(bordes[2]));
    }
    if (datos) XFree(datos);
    return r;
}

// The test's own picture on the helped display: four flat quadrants in an
// override-redirect window at (0, 0), 800×600, over a magenta root.
struct Cuadrantes {
    static constexpr uint32_t COLORES[4] = {0xff0000u, 0x00ff00u, 0x0000ffu, 0xffff00u};
    static constexpr int ANCHO = 800, ALTO = 600;
    // Quadrant i's centre on the helped screen.
    static std::pair<int, int> centro(int i) { return {ANCHO / 4 + (i % 2) * ANCHO / 2, ALTO / 4 + (i / 2) * ALTO / 2}; }

    explicit Cuadrantes(Display* d) : d_(d) {
        const Window raiz = DefaultRootWindow(d);
        XSetWindowBackground(d, raiz, 0xff00ffu);
        XClearWindow(d, raiz);
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0;
        a.event_mask = ButtonPressMask | KeyPressMask;
        ventana_ = XCreateWindow(d, raiz, 0, 0, ANCHO, ALTO, 0, CopyFromParent, InputOutput, CopyFromParent,
                                 CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
        for (int i = 0; i < 4; ++i) {
            Window c = XCreateSimpleWindow(d, ventana_, (i % 2) * ANCHO / 2, (i / 2) * ALTO / 2, ANCHO / 2, ALTO / 2,
                                           0, 0, COLORES[i]);
            XMapWindow(d, c);
        }
        XMapRaised(d, ventana_);
        XSync(d, False);
    }
    ~Cuadrantes() {
        XDestroyWindow(d_, ventana_);
        XSync(d_, False);
    }
    // The position of a button press that reached the window, if one did.
    std::optional<std::pair<int, int>> clic() {
        XEvent e;
        if (!XCheckWindowEvent(d_, ventana_, ButtonPressMask, &e)) return std::nullopt;
        return std::make_pair(e.xbutton.x, e.xbutton.y);
    }
    // Takes the keyboard focus on the helped display.
    void enfocar() {
        XSetInputFocus(d_, ventana_, RevertToParent, CurrentTime);
        XSync(d_, False);
    }
    // What the key presses that reached the window have typed so far.
    const std::string& tecleado() {
        XEvent e;
        while (XCheckWindowEvent(d_, ventana_, KeyPressMask, &e)) {
            char c[8];
            KeySym k = 0;
            const int n = XLookupString(&e.xkey, c, sizeof c, &k, nullptr);
            tecleado_.append(c, static_cast<size_t>(std::max(n, 0)));
        }
        return tecleado_;
    }
    Cuadrantes(const Cuadrantes&) = delete;
    Cuadrantes& operator=(const Cuadrantes&) = delete;

private:
    Display* d_;
    Window ventana_ = 0;
    std::string tecleado_;
};

// Each channel of `a` within `tolerancia` of `b`.
bool parecido(uint32_t a, uint32_t b, int tolerancia) {
    for (int d = 0; d < 24; d += 8)
        if (std::abs(static_cast<int>((a >> d) & 0xff) - static_cast<int>((b >> d) & 0xff)) > tolerancia) return false;
    return true;
}

// The remote picture in the technician's window: the bounding box of what is
// not the view's dark ground, below the 44-point bar and below the route strip
// when it shows. {x0, y0, x1, y1}, ends excluded.
std::optional<std::array<int, 4>> rectangulo_imagen(const ImagenX& i) {
    constexpr uint32_t FONDO = 0x030604u, FRANJA = 0xfef3c7u;
    int desde = 44;
    for (int y = desde; y < std::min(i.alto, desde + 40); ++y)
        if (i.en(i.ancho / 2, y) == FRANJA) desde = y + 1;
    int x0 = i.ancho, y0 = i.alto, x1 = -1, y1 = -1;
    for (int y = desde; y < i.alto; ++y)
        for (int x = 0; x < i.ancho; ++x)
            if (i.en(x, y) != FONDO && i.en(x, y) != FRANJA) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
    if (x1 < x0 || y1 < y0) return std::nullopt;
    return std::array<int, 4>{x0, y0, x1 + 1, y1 + 1};
}

// A click at window point (x, y): the pointer moves first, in its own step,
// so the window sees it hover before the button goes down.
void clic_en(const std::string& pantalla, Window w, std::pair<int, int> p) {
    const std::string id = std::to_string(w), x = std::to_string(p.first), y = std::to_string(p.second);
    EXPECT_EQ(ejecutar_en(pantalla, {"xdotool", "mousemove", "--window", id, x, y}), 0);
    EXPECT_EQ(ejecutar_en(pantalla, {"xdotool", "mousemove", "--window", id, x, y, "click", "1"}), 0);
}

// The technician types the code and the key read off the helped screen; the
// helped person accepts; the helped window goes compact.
TEST_F(SesionDosEquipos, CodigoYClaveLeidaEnPantallaAbrenLaSesion) {
    X11 xa(rig.ayudado.pantalla()), xt(rig.tecnico.pantalla());
    auto wa = xa.buscar(TITULO_PROGRAMA, 30s), wt = xt.buscar(TITULO_PROGRAMA, 30s);
    ASSERT_TRUE(wa && wt);
    const auto foto = (std::filesystem::temp_directory_path() / "brinvel-clave.png").string();
    const auto foto_tecnico = (std::filesystem::temp_directory_path() / "brinvel-tecnico.png").string();

    // The key, once the helped window shows it clearly: a picture taken
    // while a frame is drawn can read ambiguously, so read again.
    LecturaClave clave;
    ImagenX ia;
    ASSERT_TRUE(esperar([&] {
        ia = xa.imagen(*wa);
        if (ia.vacia()) return false;
        clave = leer_clave(ia);
        return clave.error.empty() && clave.peor_margen > 0.02;
    }, 30s)) << clave.error << "; foto: " << (ia.guardar(foto) ? foto : "");
    ASSERT_GT(clave.peor_margen, 0.02) << "lectura dudosa: " << clave.clave << "; foto: " << (ia.guardar(foto) ? foto : "");

    // The technician's code field: the first grey field band in the right card.
    ImagenX it;
    std::optional<std::pair<int, int>> campo;
    ASSERT_TRUE(esperar([&] {
        it = xt.imagen(*wt);
        if (!it.vacia()) campo = banda(it, 0xf2f3f2u, 150, 70, it.ancho / 2, it.ancho);
        return campo.has_value();
    }, 30s));
    const std::string pt = rig.tecnico.pantalla();
    // Each field takes keys once its outline shows it has the focus; keys
    // typed before then would go to the field that had it.
    auto enfocado_entre = [&](int desde, int hasta) {
        return esperar([&] {
            it = xt.imagen(*wt);
            const int y = it.vacia() ? -1 : fila_campo_enfocado(it, it.ancho / 2, it.ancho);
            return y >= desde && y < hasta;
        }, 30s);
    };
    clic_en(pt, *wt, *campo);
    ASSERT_TRUE(enfocado_entre(0, campo->second)) << "foto: " << (it.guardar(foto_tecnico) ? foto_tecnico : "");
    ASSERT_EQ(ejecutar_en(pt, {"xdotool", "type", "--delay", "20", rig.codigo}), 0);
    ASSERT_EQ(ejecutar_en(pt, {"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(enfocado_entre(campo->second, it.alto)) << "foto: " << (it.guardar(foto_tecnico) ? foto_tecnico : "");
    ASSERT_EQ(ejecutar_en(pt, {"xdotool", "type", "--delay", "20", clave.clave}), 0);
    ASSERT_EQ(ejecutar_en(pt, {"xdotool", "key", "Return"}), 0);

    // The helped side: the request's black "Aceptar" bar.
    std::optional<std::pair<int, int>> aceptar;
    ASSERT_TRUE(esperar([&] {
        // The request's backdrop darkens the header (#f2f3f2 at alpha 140).
        ia = xa.imagen(*wa);
        if (ia.vacia() || std::abs(static_cast<int>((ia.en(4, 4) >> 8) & 0xff) - 0x6e) > 6) return false;
        aceptar = boton_aceptar(ia);
        return aceptar.has_value();
    }, 30s)) << "no llegó la solicitud (clave leída " << clave.clave << "); foto: " << (ia.guardar(foto) ? foto : "")
             << "; técnico: " << (xt.imagen(*wt).guardar(foto_tecnico) ? foto_tecnico : "") << "\ntécnico:\n"
             << rig.registro(rig.tecnico) << "\nayudado:\n" << rig.registro(rig.ayudado);
    // Once the dialog has settled (two pictures alike), "Aceptar".
    ImagenX antes;
    esperar([&] {
        antes = std::exchange(ia, xa.imagen(*wa));
        return ia == antes;
    }, 5s);
    aceptar = boton_aceptar(ia);
    ASSERT_TRUE(aceptar) << "foto: " << (ia.guardar(foto) ? foto : "");
    clic_en(rig.ayudado.pantalla(), *wa, *aceptar);
    EXPECT_TRUE(esperar([&] {
        ia = xa.imagen(*wa);
        return ia.ancho == 360 && ia.alto == 460;
    }, 30s)) << ia.ancho << "×" << ia.alto << "; foto: " << (ia.guardar(foto) ? foto : "");
    // Where the compact window goes on this 1280×800 screen.
    std::optional<std::pair<int, int>> exterior;
    EXPECT_TRUE(esperar([&] {
        exterior = posicion_exterior(xa.d(), *wa);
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
        it = xt.imagen(*wt);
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
    }, 30s)) << "centros:" << visto << "; foto: " << (it.guardar(foto_tecnico) ? foto_tecnico : "");

    // A click on the first quadrant's centre in the view arrives there.
    const auto [cx, cy] = Cuadrantes::centro(0);
    const std::pair<int, int> en_vista{(*rect)[0] + cx * ((*rect)[2] - (*rect)[0]) / ancho_ayudado,
                                       (*rect)[1] + cy * ((*rect)[3] - (*rect)[1]) / alto_ayudado};
    clic_en(pt, *wt, en_vista);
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
