// Typed text and held keys as real X programs see them: a client that looks
// every key up late (as busy programs do) and a Tk entry, with Caps Lock on
// and off; GTK 3 and Tk fields under a second layout, across a change of
// layout and with more characters than spare key codes; a shortcut released
// Ctrl first; the guard for a key left down; and the bounds of the control
// queue.
#include <gtest/gtest.h>

#include "apoyo/cliente_teclas.hpp"
#include "apoyo/entrada_gtk.hpp"
#include "apoyo/entrada_tk.hpp"
#include "apoyo/esperar.hpp"
#include "apoyo/servidor_x.hpp"
#include "base/utf8.hpp"
#include "control/control.hpp"
#include "dobles/inyector_falso.hpp"
#include "ui/app.hpp"
#include "ui/entrada_remota.hpp"

#include <GLFW/glfw3.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <poll.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace brinvel {
namespace {

using namespace std::chrono_literals;
using Reloj = std::chrono::steady_clock;
using prueba::esperar;

// A busy program: it reads its events at once but looks each key up this
// long after it came (the map it finds is the map of that moment).
constexpr auto RETRASO_LENTO = 100ms;
// What a row may take to arrive, beyond the pool's rest included.
constexpr auto PLAZO_FILA = 30s;

unsigned candados(Display* d) {
    XkbStateRec s{};
    XkbGetState(d, XkbUseCoreKbd, &s);
    return s.locked_mods;
}

std::string legible(const std::u32string& s) {
    std::string r;
    for (char32_t c : s) agregar_utf8(r, c);
    return r;
}

std::u32string a_utf32(const std::string& s) {
    std::u32string r;
    std::span<const uint8_t> resto(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    while (!resto.empty()) {
        char32_t c = 0;
        const size_t n = primer_caracter(resto, c);
        resto = resto.subspan(n ? n : 1);
        r += c;
    }
    return r;
}

// More characters without a key of their own than the server's spare key
// codes carry at once (19 on Xvfb's US map, two characters each), in one
// message.
std::string fuera_del_mapa() {
    std::string s;
    for (char32_t c = U'α'; c <= U'ω'; ++c) agregar_utf8(s, c);
    for (char32_t c = U'Б'; c <= U'Я'; ++c) agregar_utf8(s, c);
    return s;
}

struct Fila {
    const char* nombre;
    std::string texto;
};

const std::vector<Fila>& filas() {
    static const std::vector<Fila> f = {
        {"ASCII", "Hola, Mundo: aB cD 0123456789 !@#$%^&*()_+-=[]{};':\",./<>?`~|\\"},
        {"latinos", "ñÑ€—é aB cD ñÑ"},
        {"más que las teclas libres", fuera_del_mapa()},
        {"emoji", "hola 😀🎉👍 fin"},
    };
    return f;
}

class TecladoX11 : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        REQUIERE_XVFB(x);
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        antes = prueba::mapa_teclado(d);
        if (GetParam()) {
            XkbLockModifiers(d, XkbUseCoreKbd, LockMask, LockMask);
            XSync(d, False);
            ASSERT_EQ(candados(d) & LockMask, unsigned(LockMask));
        }
        auto i = inyector_x11();
        ASSERT_TRUE(i) << i.error().mostrar();
        in = std::move(*i);
        control = std::make_unique<Control>(*in);
    }
    void TearDown() override {
        if (d) XCloseDisplay(d);
    }
    // The session ends: the map is the one from before, the locks as they were.
    void fin_de_sesion() {
        control->terminar();
        EXPECT_EQ(prueba::mapa_teclado(d), antes);
        EXPECT_EQ(candados(d) & LockMask, GetParam() ? unsigned(LockMask) : 0u);
    }

    prueba::ServidorX x;
    Display* d = nullptr;
    std::vector<KeySym> antes;
    std::unique_ptr<Inyector> in;
    std::unique_ptr<Control> control;
};

TEST_P(TecladoX11, ClienteLentoRecibeCadaTextoExacto) {
    prueba::ClienteTeclas cliente(RETRASO_LENTO);
    ASSERT_TRUE(cliente.listo());
    for (const Fila& f : filas()) {
        cliente.borrar();
        const std::u32string esperado = a_utf32(f.texto);
        control->manejar(Texto{f.texto});
        esperar([&] { return cliente.texto().size() >= esperado.size(); }, PLAZO_FILA);
        // Whatever else it made comes before a mark put after it.
        ASSERT_TRUE(cliente.al_dia()) << f.nombre;
        EXPECT_EQ(legible(cliente.texto()), f.texto) << f.nombre;
    }
    fin_de_sesion();
}

TEST_P(TecladoX11, EntradaTkRecibeCadaTextoExacto) {
    if (!prueba::EntradaTk::disponible()) GTEST_SKIP() << "falta python3-tk";
    for (const Fila& f : filas()) {
        prueba::EntradaTk tk;
        ASSERT_TRUE(tk.esperar_listo()) << f.nombre;
        control->manejar(Texto{f.texto});
        esperar([&] { return tk.texto() == f.texto; }, PLAZO_FILA);
        EXPECT_EQ(tk.texto(), f.texto) << f.nombre;
    }
    fin_de_sesion();
}

INSTANTIATE_TEST_SUITE_P(BloqMayus, TecladoX11, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? std::string("Activado") : std::string("Apagado"); });

// A field of a real toolkit, as the person uses it.
struct Campo {
    const char* nombre;
    bool (*disponible)();
    std::unique_ptr<prueba::EntradaPython> (*abrir)();
};

const std::vector<Campo>& campos() {
    static const std::vector<Campo> c = {
        {"GTK 3", prueba::EntradaGtk::disponible,
         [] { return std::unique_ptr<prueba::EntradaPython>(std::make_unique<prueba::EntradaGtk>()); }},
        {"Tk", prueba::EntradaTk::disponible,
         [] { return std::unique_ptr<prueba::EntradaPython>(std::make_unique<prueba::EntradaTk>()); }},
    };
    return c;
}

int grupo(Display* d) {
    XkbStateRec s{};
    XkbGetState(d, XkbUseCoreKbd, &s);
    return s.group;
}

// Keyboard layouts as the person's desktop sets them (setxkbmap), with the
// fields of real toolkits.
class DistribucionX11 : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIERE_XVFB(x);
        ASSERT_TRUE(prueba::en_path("setxkbmap")) << "falta setxkbmap (x11-xkb-utils)";
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
    }
    void TearDown() override {
        if (d) XCloseDisplay(d);
    }
    void distribucion(const std::string& capas) {
        ASSERT_EQ(prueba::ejecutar({"setxkbmap", "-layout", capas}), 0) << capas;
    }
    std::unique_ptr<prueba::EntradaPython> abrir(const Campo& c) {
        if (!c.disponible()) {
            ADD_FAILURE() << "falta el módulo de Python de " << c.nombre;
            return nullptr;
        }
        auto e = c.abrir();
        if (!e->esperar_listo()) {
            ADD_FAILURE() << c.nombre << " no tomó el foco";
            return nullptr;
        }
        return e;
    }
    std::unique_ptr<Control> sesion() {
        auto i = inyector_x11();
        EXPECT_TRUE(i) << i.error().mostrar();
        if (!i) return nullptr;
        in = std::move(*i);
        return std::make_unique<Control>(*in);
    }

    prueba::ServidorX x;
    Display* d = nullptr;
    std::unique_ptr<Inyector> in;
};

// Two layouts, the second one in use (as desktops switch them): every
// character is looked up in the group the person is typing with.
TEST_F(DistribucionX11, SegundaDistribucionActiva) {
    const std::string texto = "a;b:c'd[e]ñ@ Z/?";
    for (const Campo& c : campos()) {
        distribucion("us,es");
        auto campo = abrir(c);
        if (!campo) continue;
        XkbLockGroup(d, XkbUseCoreKbd, 1);
        XSync(d, False);
        ASSERT_TRUE(esperar([&] { return grupo(d) == 1; }));
        const auto antes = prueba::mapa_teclado(d);
        auto control = sesion();
        ASSERT_TRUE(control);
        control->manejar(Texto{texto});
        esperar([&] { return campo->texto() == texto; }, PLAZO_FILA);
        EXPECT_EQ(campo->texto(), texto) << c.nombre;
        control->terminar();
        EXPECT_EQ(prueba::mapa_teclado(d), antes) << c.nombre;
        EXPECT_EQ(grupo(d), 1) << c.nombre;
    }
}

// The person changes layout between two messages: what was borrowed from the
// old map is gone with it and is borrowed again from the new one; the new
// map is the one left at the end.
TEST_F(DistribucionX11, CambioDeDistribucionEntreMensajes) {
    const std::string texto = "→x→ ½ ñ";
    for (const Campo& c : campos()) {
        distribucion("us");
        auto campo = abrir(c);
        if (!campo) continue;
        auto control = sesion();
        ASSERT_TRUE(control);
        control->manejar(Texto{texto});
        esperar([&] { return campo->texto() == texto; }, PLAZO_FILA);
        ASSERT_EQ(campo->texto(), texto) << c.nombre;
        distribucion("es");
        const auto nueva = prueba::mapa_teclado(d);
        control->manejar(Texto{texto});
        esperar([&] { return campo->texto() == texto + texto; }, PLAZO_FILA);
        EXPECT_EQ(campo->texto(), texto + texto) << c.nombre;
        control->terminar();
        EXPECT_EQ(prueba::mapa_teclado(d), nueva) << c.nombre;
    }
}

// The focus moves from a program that looks keys up late (and cannot be
// asked whether it has) to a GTK field between two messages: the key codes
// the first program may still look up rest before they carry anything else.
TEST_F(DistribucionX11, ElFocoPasaDeUnProgramaLentoAOtro) {
    distribucion("us");
    auto gtk = abrir(campos()[0]);
    ASSERT_TRUE(gtk);
    Window ventana_gtk = 0;
    int revertir = 0;
    XGetInputFocus(d, &ventana_gtk, &revertir);
    prueba::ClienteTeclas lento(RETRASO_LENTO);
    ASSERT_TRUE(lento.listo());
    auto control = sesion();
    ASSERT_TRUE(control);
    const std::string primero = fuera_del_mapa();
    std::string segundo;
    for (char32_t ch = U'м'; ch <= U'я'; ++ch) agregar_utf8(segundo, ch);
    control->manejar(Texto{primero});
    XSetInputFocus(d, ventana_gtk, RevertToParent, CurrentTime);
    XSync(d, False);
    control->manejar(Texto{segundo});
    esperar([&] { return legible(lento.texto()) == primero && gtk->texto() == segundo; }, PLAZO_FILA);
    EXPECT_EQ(legible(lento.texto()), primero);
    EXPECT_EQ(gtk->texto(), segundo);
    control->terminar();
}

// Many more distinct characters than spare key codes, in one message: each
// code is borrowed again and again, and nothing is lost or changed.
TEST_F(DistribucionX11, MuchoMasQueLasTeclasLibres) {
    std::string texto;
    for (int vuelta = 0; vuelta < 4; ++vuelta) {
        for (char32_t ch = U'А'; ch <= U'я'; ++ch) agregar_utf8(texto, ch);
        for (char32_t ch = U'α'; ch <= U'ω'; ++ch) agregar_utf8(texto, ch);
        texto += ' ';
    }
    for (const Campo& c : campos()) {
        distribucion("us");
        auto campo = abrir(c);
        if (!campo) continue;
        const auto antes = prueba::mapa_teclado(d);
        auto control = sesion();
        ASSERT_TRUE(control);
        control->manejar(Texto{texto});
        esperar([&] { return campo->texto() == texto; }, 10 * PLAZO_FILA);
        EXPECT_EQ(campo->texto(), texto) << c.nombre;
        control->terminar();
        EXPECT_EQ(prueba::mapa_teclado(d), antes) << c.nombre;
    }
}

// The technician presses Ctrl, A, lets go of Ctrl, then of A: what the view
// sends, injected, leaves nothing down and one "a".
TEST(TeclaSoltada, CtrlPrimeroNoDejaLaLetraAbajo) {
    prueba::ServidorX x;
    REQUIERE_XVFB(x);
    prueba::ClienteTeclas cliente(0ms);
    ASSERT_TRUE(cliente.listo());
    auto in = inyector_x11();
    ASSERT_TRUE(in);
    Control control(**in);

    auto tecla = [](int k, int accion, std::string nombre = "") {
        EventoEntrada e;
        e.tipo = EventoEntrada::Tipo::Tecla;
        e.tecla = k;
        e.accion = accion;
        e.nombre = std::move(nombre);
        return e;
    };
    TecladoRemoto teclado;
    UltimoPuntero ultimo;
    ImVec2 resto{0, 0};
    // One frame per event, as a person types.
    for (const EventoEntrada& e : {tecla(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS), tecla(GLFW_KEY_A, GLFW_PRESS, "a"),
                                   tecla(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE), tecla(GLFW_KEY_A, GLFW_RELEASE, "a")}) {
        std::vector<EventoEntrada> cuadro{e};
        EntradaVista en;
        en.eventos = &cuadro;
        en.imagen = en.visible = ImRect(ImVec2(0, 0), ImVec2(100, 100));
        en.permisos = Permisos{true, true, true};
        en.teclado_libre = true;
        for (const Mensaje& m : traducir_entrada(en, teclado, ultimo, resto).mensajes) control.manejar(m);
    }
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Everything the injection made, then no key down: nothing is left to repeat.
    ASSERT_TRUE(cliente.al_dia());
    const auto t = cliente.teclas();
    EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string& s) { return s.rfind("a+", 0) == 0; }), 1);
    EXPECT_TRUE(prueba::teclas_arriba(d));
    XCloseDisplay(d);
    control.terminar();
}

// A key whose release never comes is let go once no key event came for
// GUARDIA_TECLA; a held modifier (which does not repeat) stays.
TEST(TeclaSoltada, LaGuardiaSueltaUnaTeclaSinEventos) {
    InyectorFalso in;
    auto [emisor, receptor] = cola_control();
    std::thread hilo([r = std::move(receptor), &in]() mutable { hilo_control(std::move(r), in); });
    const auto inicio = Reloj::now();
    emisor.enviar(Modificadores{true, false, false, false});
    emisor.enviar(Tecla{tecla::Caracter{U'a'}, true});
    auto suelta = [&] {
        auto l = in.llamadas();
        return std::find(l.begin(), l.end(), "caracter 97 arriba") != l.end();
    };
    EXPECT_TRUE(esperar(suelta, 30s));
    EXPECT_GE(Reloj::now() - inicio, GUARDIA_TECLA);
    auto l = in.llamadas();
    EXPECT_EQ(std::count(l.begin(), l.end(), "tecla " + std::to_string(int(TeclaFija::control)) + " arriba"), 0);
    emisor = EmisorControl();
    hilo.join();
    l = in.llamadas();
    EXPECT_EQ(std::count(l.begin(), l.end(), "tecla " + std::to_string(int(TeclaFija::control)) + " arriba"), 1);
}

TEST(ColaControl, AcotadaYDetenida) {
    auto [emisor, receptor] = cola_control();
    // Moves coalesce to the last.
    emisor.enviar(Movimiento{0.1f, 0.1f});
    emisor.enviar(Movimiento{0.2f, 0.2f});
    EXPECT_EQ(emisor.ocupacion_para_pruebas().eventos, 1u);
    EXPECT_EQ(receptor.recibir(Reloj::now()), Mensaje(Movimiento{0.2f, 0.2f}));
    // A text longer than a person types is refused whole.
    EXPECT_FALSE(emisor.enviar(Texto{std::string(MAX_TEXTO_CONTROL + 1, 'a')}));
    EXPECT_TRUE(emisor.enviar(Texto{std::string(MAX_TEXTO_CONTROL, 'a')}));
    // A flood stays within its bound; releases still find room.
    size_t aceptados = 0;
    for (int i = 0; i < 10'000; ++i) {
        aceptados += emisor.enviar(Texto{std::string(1000, 'b')});
        aceptados += emisor.enviar(Tecla{tecla::Enter{}, true});
        EXPECT_LE(emisor.ocupacion_para_pruebas().bytes, COTA_BYTES_CONTROL);
    }
    EXPECT_LT(aceptados, 2 * MAX_EVENTOS_CONTROL);
    EXPECT_TRUE(emisor.enviar(Tecla{tecla::Enter{}, false}));
    EXPECT_LE(emisor.ocupacion_para_pruebas().bytes, COTA_BYTES_CONTROL);
    // Stopped: what is queued is gone, nothing more comes in.
    emisor.detener();
    EXPECT_EQ(receptor.recibir(std::nullopt), std::nullopt);
    EXPECT_TRUE(receptor.detenida().load());
    EXPECT_EQ(emisor.ocupacion_para_pruebas().eventos, 0u);
    EXPECT_FALSE(emisor.enviar(Tecla{tecla::Enter{}, false}));
}

}  // namespace
}  // namespace brinvel
