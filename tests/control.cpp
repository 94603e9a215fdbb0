// Remote input: the neutral rules through the recording injector, then the
// XTest injector against a test window on a private Xvfb.
#include <gtest/gtest.h>

#include "apoyo/entorno.hpp"
#include "apoyo/esperar.hpp"
#include "apoyo/servidor_x.hpp"
#include "captura/capturador.hpp"
#include "control/control.hpp"
#include "dobles/inyector_falso.hpp"
#include "plataforma/pantallas_x11.hpp"

// Xlib's macros after the names above.
#include "apoyo/cliente_teclas.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <thread>

namespace brinvel {
namespace {

using prueba::esperar;

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;

TEST(Control, PuntoEnPantalla) {
    const float nan = std::nanf("");
    struct Caso {
        Geometria g;
        float x, y;
        int32_t px, py;
    } casos[] = {
        {{0, 0, 1, 1}, 0.7f, 0.2f, 0, 0},                // before the first capture
        {{-1920, 0, 1920, 1080}, 1.0f, 1.0f, -1, 1079},  // the last point
        {{0, 0, 1440, 900}, 0.5f, 0.0f, 720, 0},         // 719.5 rounds up
        {{960, 0, 960, 1080}, 2.0f, -3.0f, 1919, 0},     // clamped
        {{960, 100, 960, 1080}, nan, nan, 960, 100},     // NaN is the origin
        {{0, 0, 0, 0}, 1.0f, 1.0f, 0, 0},
    };
    for (auto& c : casos) {
        auto [x, y] = punto_en_pantalla(c.g, c.x, c.y);
        EXPECT_EQ(x, c.px) << c.g.x << "," << c.g.y << " " << c.x;
        EXPECT_EQ(y, c.py) << c.g.x << "," << c.g.y << " " << c.y;
    }
}

struct ConFalso {
    InyectorFalso in;
    Reloj::time_point ahora = Reloj::time_point{} + 1h;
    Control control{in, [this] { return ahora; }, [] { return Geometria{0, 0, 101, 101}; }};
};

TEST(Control, CuentaDeClics) {
    ConFalso f;
    auto boton = [&](bool pulsado) { f.control.manejar(Boton{BotonRaton::primario, pulsado, 0.5f, 0.5f}); };
    // A release that comes first carries 0.
    boton(false);
    boton(true);
    boton(false);
    f.ahora += 200ms;
    boton(true);
    boton(false);
    f.ahora += 600ms;
    boton(true);
    f.control.manejar(Boton{BotonRaton::secundario, true, 0, 0});
    f.ahora += 100ms;
    boton(false);
    std::vector<std::string> botones;
    for (auto& l : f.in.llamadas())
        if (l.rfind("boton", 0) == 0) botones.push_back(l);
    EXPECT_EQ(botones,
              (std::vector<std::string>{"boton 0 arriba 0", "boton 0 abajo 1", "boton 0 arriba 1", "boton 0 abajo 2",
                                        "boton 0 arriba 2", "boton 0 abajo 1", "boton 1 abajo 1", "boton 0 arriba 1"}));
    EXPECT_EQ(f.in.llamadas()[0], "mover 50 50");
}

TEST(Control, TeclasTextoYFinDeSesion) {
    ConFalso f;
    const int F1 = int(TeclaFija::f1), F12 = int(TeclaFija::f12);
    const std::string f12 = "tecla " + std::to_string(F12) + " abajo";
    for (uint8_t n : {0, 12, 200, 3}) {
        f.control.manejar(Tecla{tecla::F{n}, true});
        f.control.manejar(Tecla{tecla::F{n}, false});
    }
    std::vector<std::string> l;
    for (auto& s : f.in.llamadas())
        if (s.find("abajo") != std::string::npos) l.push_back(s);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], f12);
    EXPECT_EQ(l[1], f12);
    EXPECT_EQ(l[2], f12);
    EXPECT_EQ(l[3], "tecla " + std::to_string(F1 + 2) + " abajo");
    f.in.olvidar();

    f.control.manejar(Rueda{0, 0});
    f.control.manejar(Texto{""});
    f.control.manejar(Texto{"\na\x01\tñ\r\n\x7f\xc2\x85"});
    EXPECT_EQ(f.in.llamadas(), (std::vector<std::string>{"escribir 10 97 9 241 10 10"}));
    f.in.olvidar();

    // Held at the end: Control, Escape, a character and a button.
    f.control.manejar(Modificadores{true, false, false, false});
    f.control.manejar(Tecla{tecla::Escape{}, true});
    f.control.manejar(Tecla{tecla::Caracter{U'c'}, true});
    f.control.manejar(Boton{BotonRaton::medio, true, 0, 0});
    f.in.olvidar();
    f.control.terminar();
    EXPECT_EQ(f.in.llamadas(), (std::vector<std::string>{"tecla " + std::to_string(int(TeclaFija::control)) + " arriba",
                                                         "tecla " + std::to_string(int(TeclaFija::escape)) + " arriba",
                                                         "caracter 99 arriba", "boton 2 arriba 1", "terminar"}));
}

// ---- Real X11 ---------------------------------------------------------------

std::pair<int, int> puntero(unsigned* mascara = nullptr) {
    Display* d = XOpenDisplay(nullptr);
    Window r, h;
    int rx = -1, ry = -1, wx, wy;
    unsigned m = 0;
    if (d) {
        XQueryPointer(d, DefaultRootWindow(d), &r, &h, &rx, &ry, &wx, &wy, &m);
        XCloseDisplay(d);
    }
    if (mascara) *mascara = m;
    return {rx, ry};
}

std::vector<KeySym> mapa_teclado() {
    Display* d = XOpenDisplay(nullptr);
    int min = 0, max = 0, n = 0;
    XDisplayKeycodes(d, &min, &max);
    KeySym* m = XGetKeyboardMapping(d, KeyCode(min), max - min + 1, &n);
    std::vector<KeySym> v(m, m + size_t(max - min + 1) * n);
    XFree(m);
    XCloseDisplay(d);
    return v;
}

bool todo_arriba() {
    Display* d = XOpenDisplay(nullptr);
    char teclas[32] = {};
    XQueryKeymap(d, teclas);
    XCloseDisplay(d);
    unsigned m = 0;
    puntero(&m);
    for (char c : teclas)
        if (c) return false;
    return (m & (Button1Mask | Button2Mask | Button3Mask)) == 0;
}

// Standard error of this process, captured while it lives.
class CapturaErrores {
public:
    CapturaErrores() {
        fflush(stderr);
        previo_ = dup(2);
        archivo_ = std::tmpfile();
        dup2(fileno(archivo_), 2);
    }
    std::string terminar() {
        fflush(stderr);
        dup2(previo_, 2);
        close(previo_);
        std::string s;
        std::rewind(archivo_);
        char buf[512];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, archivo_)) > 0) s.append(buf, n);
        fclose(archivo_);
        return s;
    }

private:
    int previo_ = -1;
    FILE* archivo_ = nullptr;
};

class ControlX11 : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIERE_XVFB(x);
        ASSERT_TRUE(ventana.listo());
        // The borrowed key codes stay long enough for a busy machine's reader.
        auto i = inyector_x11(2000ms);
        ASSERT_TRUE(i) << i.error().mostrar();
        in = std::move(*i);
        control = std::make_unique<Control>(
            *in, [] { return Reloj::now(); }, [this] { return geometria; });
    }

    prueba::ServidorX x;
    prueba::ClienteTeclas ventana{std::chrono::milliseconds(0)};
    std::unique_ptr<Inyector> in;
    std::unique_ptr<Control> control;
    Geometria geometria{960, 0, 960, 1080};  // the right half, as a second monitor
};

TEST_F(ControlX11, PunteroBotonesYRueda) {
    struct Caso {
        float x, y;
        int px, py;
    } casos[] = {{0, 0, 960, 0}, {1, 1, 1919, 1079}, {0.5f, 0.5f, 1440, 540}, {5, -5, 1919, 0}};
    for (auto& c : casos) {
        control->manejar(Movimiento{c.x, c.y});
        EXPECT_TRUE(esperar([&] { return puntero() == std::make_pair(c.px, c.py); }))
            << c.x << "," << c.y << " → " << puntero().first << "," << puntero().second;
    }
    // A shift-click after Shift from the modifiers, then the other buttons.
    control->manejar(Modificadores{false, true, false, false});
    control->manejar(Boton{BotonRaton::primario, true, 0.1f, 0.1f});
    control->manejar(Boton{BotonRaton::primario, false, 0.1f, 0.1f});
    control->manejar(Modificadores{});
    control->manejar(Boton{BotonRaton::medio, true, 0.1f, 0.1f});
    control->manejar(Boton{BotonRaton::medio, false, 0.1f, 0.1f});
    control->manejar(Boton{BotonRaton::secundario, true, 0.1f, 0.1f});
    control->manejar(Boton{BotonRaton::secundario, false, 0.1f, 0.1f});
    control->manejar(Rueda{3, -2});
    const std::vector<std::string> esperado = {"1+S", "1-S", "2+", "2-", "3+", "3-", "4+", "4-",
                                               "4+",  "4-",  "7+", "7-", "7+", "7-", "7+", "7-"};
    EXPECT_TRUE(esperar([&] { return ventana.botones().size() >= esperado.size(); }));
    EXPECT_EQ(ventana.botones(), esperado);
    // A wheel of 2^31 steps is cut short.
    control->manejar(Rueda{0, INT32_MAX});
    EXPECT_TRUE(esperar([&] { return ventana.botones().size() == esperado.size() + 100; }));
}

// A second monitor away from the origin, defined on the server as a person
// would: the capture of it sets the bounds that the pointer lands in.
TEST_F(ControlX11, PunteroEnUnMonitorFueraDelOrigen) {
    REQUIERE_XRANDR();
    ASSERT_EQ(prueba::ejecutar({"xrandr", "--setmonitor", "otro", "800/200x600/150+1000+300", "none"}), 0);
    auto s = pantallas_x11();
    Capturador cap(*s, 4096, Reloj::time_point{}, 1);
    ASSERT_TRUE(std::holds_alternative<CuadroPantalla>(cap.ciclo(Reloj::time_point{}, 1, 0)));
    ASSERT_EQ(leer_geometria(), (Geometria{1000, 300, 800, 600}));
    Control real(*in);  // the bounds the capture wrote
    const float nan = std::nanf("");
    struct Caso {
        float x, y;
        int px, py;
    } casos[] = {{0, 0, 1000, 300},     {1, 1, 1799, 899},  {0.5f, 0.5f, 1400, 600},
                 {nan, nan, 1000, 300}, {-3, 7, 1000, 899}, {2, -1, 1799, 300}};
    for (auto& c : casos) {
        real.manejar(Movimiento{c.x, c.y});
        EXPECT_TRUE(esperar([&] { return puntero() == std::make_pair(c.px, c.py); }))
            << c.x << "," << c.y << " → " << puntero().first << "," << puntero().second;
    }
}

TEST_F(ControlX11, TeclasFijasYControlC) {
    using namespace tecla;
    const std::pair<TeclaRemota, const char*> casos[] = {
        {Enter{}, "Return"},    {Tab{}, "Tab"},       {Retroceso{}, "BackSpace"},
        {Escape{}, "Escape"},   {Espacio{}, "space"}, {Suprimir{}, "Delete"},
        {Insertar{}, "Insert"}, {Inicio{}, "Home"},   {Fin{}, "End"},
        {RePag{}, "Prior"},     {AvPag{}, "Next"},    {Izquierda{}, "Left"},
        {Derecha{}, "Right"},   {Arriba{}, "Up"},     {Abajo{}, "Down"},
        {F{1}, "F1"},           {F{11}, "F11"},       {F{0}, "F12"},
        {F{12}, "F12"},         {F{200}, "F12"},
    };
    std::vector<std::string> esperado;
    for (auto& [t, n] : casos) {
        control->manejar(Tecla{t, true});
        control->manejar(Tecla{t, false});
        esperado.push_back(std::string(n) + "+");
        esperado.push_back(std::string(n) + "-");
    }
    control->manejar(Modificadores{true, false, false, false});
    control->manejar(Tecla{Caracter{U'c'}, true});
    control->manejar(Tecla{Caracter{U'c'}, false});
    control->manejar(Modificadores{});
    esperado.insert(esperado.end(), {"Control_L+", "c+C", "c-C", "Control_L-C"});
    EXPECT_TRUE(esperar([&] { return ventana.teclas().size() >= esperado.size(); }));
    EXPECT_EQ(ventana.teclas(), esperado);
}

TEST_F(ControlX11, TextoUnicodeExactoSinErroresYConElMapaDevuelto) {
    const auto antes = mapa_teclado();
    CapturaErrores errores;
    const std::string texto = "Año: ñandú, €50 — ¿sí? 😀\n\tFin";
    const std::u32string esperado = U"Año: ñandú, €50 — ¿sí? 😀\n\tFin";
    // Held Shift and Control change nothing.
    control->manejar(Modificadores{true, true, false, false});
    control->manejar(Texto{texto});
    control->manejar(Modificadores{});
    control->manejar(Texto{texto});
    control->terminar();
    const bool llego = esperar([&] { return ventana.texto().size() >= 2 * esperado.size(); });
    const std::string e = errores.terminar();
    EXPECT_TRUE(llego);
    std::string teclas;  // what the window looked each key up as, for a failure
    for (auto& t : ventana.teclas()) teclas += t + " ";
    EXPECT_EQ(ventana.texto(), esperado + esperado) << teclas;
    EXPECT_EQ(e.find("X11:"), std::string::npos) << e;
    EXPECT_EQ(mapa_teclado(), antes);
}

TEST_F(ControlX11, AlTerminarNadaQuedaPulsado) {
    auto [emisor, receptor] = cola_control();
    std::thread hilo([r = std::move(receptor), this]() mutable { hilo_control(std::move(r), *in); });
    emisor.enviar(Modificadores{true, false, false, false});
    emisor.enviar(Tecla{tecla::Escape{}, true});
    emisor.enviar(Tecla{tecla::Caracter{U'ñ'}, true});
    emisor.enviar(Boton{BotonRaton::primario, true, 0.5f, 0.5f});
    EXPECT_TRUE(esperar([&] { return !todo_arriba(); }));
    emisor = EmisorControl();  // the session ends
    hilo.join();
    EXPECT_TRUE(esperar([] { return todo_arriba(); }));
}

TEST(ControlSinX, SinServidorLoDiceYTermina) {
    prueba::EntornoAislado entorno;
    entorno.fijar("DISPLAY", ":9999");
    auto [emisor, receptor] = cola_control();
    CapturaErrores errores;
    std::thread hilo([r = std::move(receptor)]() mutable { hilo_control(std::move(r)); });
    hilo.join();
    EXPECT_EQ(errores.terminar().rfind("sin control de ratón y teclado: no se pudo abrir la pantalla X11", 0), 0u);
}

}  // namespace
}  // namespace brinvel
