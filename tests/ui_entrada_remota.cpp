// The technician's input as session messages: tables of recorded events and
// the messages that must (and must not) travel.
#include "ui/entrada_remota.hpp"

#include "control/cola_control.hpp"
#include "ui/app.hpp"

#include "apoyo/entorno.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

namespace brinvel {
namespace {

using T = EventoEntrada::Tipo;

EventoEntrada tecla(int k, int accion, std::string nombre = "", bool altgr = false) {
    EventoEntrada e;
    e.tipo = T::Tecla;
    e.tecla = k;
    e.accion = accion;
    e.nombre = std::move(nombre);
    e.altgr = altgr;
    return e;
}
EventoEntrada car(char32_t c) {
    EventoEntrada e;
    e.tipo = T::Caracter;
    e.caracter = c;
    return e;
}
EventoEntrada mover(float x, float y) {
    EventoEntrada e;
    e.tipo = T::Movimiento;
    e.posicion = ImVec2(x, y);
    return e;
}
EventoEntrada boton(int b, bool pulsado, float x, float y) {
    EventoEntrada e;
    e.tipo = T::Boton;
    e.boton = b;
    e.pulsado = pulsado;
    e.posicion = ImVec2(x, y);
    return e;
}
EventoEntrada rueda(float dy, float x = 300, float y = 250) {
    EventoEntrada e;
    e.tipo = T::Rueda;
    e.rueda = ImVec2(0, dy);
    e.posicion = ImVec2(x, y);
    return e;
}
EventoEntrada foco(bool f) {
    EventoEntrada e;
    e.tipo = T::Foco;
    e.enfocada = f;
    return e;
}

constexpr int P = GLFW_PRESS, R = GLFW_RELEASE, REP = GLFW_REPEAT;
const Mensaje V_ABAJO = Tecla{tecla::Caracter{U'v'}, true};
const Mensaje V_ARRIBA = Tecla{tecla::Caracter{U'v'}, false};

struct Caso {
    const char* nombre;
    std::vector<EventoEntrada> eventos;
    Permisos permisos{true, true, true};
    bool teclado_libre = true;
    bool vista_encima = true;
    std::vector<Mensaje> esperado;
};

// The picture spans (100,100)-(500,400): 400 x 300 points.
SalidaVista traducir(const Caso& c, TecladoRemoto& t, UltimoPuntero& u, ImVec2& r) {
    EntradaVista en;
    en.eventos = &c.eventos;
    en.imagen = ImRect(ImVec2(100, 100), ImVec2(500, 400));
    en.visible = en.imagen;
    en.permisos = c.permisos;
    en.teclado_libre = c.teclado_libre;
    en.vista_encima = c.vista_encima;
    en.leer_portapapeles = [] { return std::optional<std::string>("pegado-123"); };
    return traducir_entrada(en, t, u, r);
}

std::vector<EventoEntrada> ctrl_v() {
    return {tecla(GLFW_KEY_LEFT_CONTROL, P), tecla(GLFW_KEY_V, P, "v"), tecla(GLFW_KEY_V, REP, "v"),
            tecla(GLFW_KEY_V, R, "v"), tecla(GLFW_KEY_LEFT_CONTROL, R)};
}

TEST(EntradaRemota, TablaDeEventos) {
    const Modificadores CTRL{true, false, false, false};
    const std::vector<Caso> casos = {
        {"pegar con control y portapapeles: una sola pulsación",
         ctrl_v(),
         {true, true, true},
         true,
         true,
         {CTRL, Portapapeles{"pegado-123"}, V_ABAJO, V_ARRIBA, Modificadores{}}},
        {"pegar con control sin portapapeles: la tecla sola",
         ctrl_v(),
         {true, true, false},
         true,
         true,
         {CTRL, V_ABAJO, V_ARRIBA, Modificadores{}}},
        {"pegar sin control con portapapeles: sólo el texto",
         ctrl_v(),
         {false, true, true},
         true,
         true,
         {Portapapeles{"pegado-123"}}},
        {"pegar sin control ni portapapeles", ctrl_v(), {false, true, false}, true, true, {}},
        {"pegar con el chat activo: ninguna tecla ni texto",
         ctrl_v(),
         {true, true, true},
         false,
         true,
         {CTRL, Modificadores{}}},
        {"copiar",
         {tecla(GLFW_KEY_LEFT_CONTROL, P), tecla(GLFW_KEY_C, P, "c"), tecla(GLFW_KEY_C, R, "c"),
          tecla(GLFW_KEY_LEFT_CONTROL, R)},
         {true, true, true},
         true,
         true,
         {CTRL, Tecla{tecla::Caracter{U'c'}, true}, Tecla{tecla::Caracter{U'c'}, false}, Modificadores{}}},
        {"Super va como control y su carácter no se escribe",
         {tecla(GLFW_KEY_LEFT_SUPER, P), tecla(GLFW_KEY_A, P, "a"), car(U'a'), tecla(GLFW_KEY_A, R, "a"),
          tecla(GLFW_KEY_LEFT_SUPER, R)},
         {true, true, true},
         true,
         true,
         {CTRL, Tecla{tecla::Caracter{U'a'}, true}, Tecla{tecla::Caracter{U'a'}, false}, Modificadores{}}},
        {"AltGr+Q escribe @ sin alt",
         {tecla(GLFW_KEY_RIGHT_ALT, P, "", true), tecla(GLFW_KEY_Q, P, "q"), car(U'@'), tecla(GLFW_KEY_Q, R, "q"),
          tecla(GLFW_KEY_RIGHT_ALT, R, "", true)},
         {true, true, true},
         true,
         true,
         {Texto{"@"}}},
        {"la letra de la distribución con Ctrl (AZERTY)",
         {tecla(GLFW_KEY_RIGHT_CONTROL, P), tecla(GLFW_KEY_W, P, "z")},
         {true, true, true},
         true,
         true,
         {CTRL, Tecla{tecla::Caracter{U'z'}, true}}},
        {"Alt+F4 y Alt+espacio",
         {tecla(GLFW_KEY_LEFT_ALT, P), tecla(GLFW_KEY_F4, P), tecla(GLFW_KEY_SPACE, P)},
         {true, true, true},
         true,
         true,
         {Modificadores{false, false, true, false}, Tecla{tecla::F{4}, true}, Tecla{tecla::Espacio{}, true}}},
        {"teclas especiales: pulsada, repetida y suelta",
         {tecla(GLFW_KEY_ENTER, P), tecla(GLFW_KEY_ENTER, REP), tecla(GLFW_KEY_ENTER, R)},
         {true, true, true},
         true,
         true,
         {Tecla{tecla::Enter{}, true}, Tecla{tecla::Enter{}, true}, Tecla{tecla::Enter{}, false}}},
        {"espacio y puntuación sin modificadores llegan como texto",
         {tecla(GLFW_KEY_SPACE, P), car(U' '), tecla(GLFW_KEY_PERIOD, P, "."), car(U'.'), car(U'ñ')},
         {true, true, true},
         true,
         true,
         {Texto{" .ñ"}}},
        {"el teclado ocupado no escribe", {car(U'h'), tecla(GLFW_KEY_ENTER, P)}, {true, true, true}, false, true, {}},
        {"una pulsación bajo un menú no llega, ni su liberación",
         {boton(GLFW_MOUSE_BUTTON_LEFT, true, 300, 250), boton(GLFW_MOUSE_BUTTON_LEFT, false, 300, 250)},
         {true, true, true},
         true,
         false,
         {}},
        {"pulsar dentro y soltar fuera: liberación al borde",
         {boton(GLFW_MOUSE_BUTTON_LEFT, true, 300, 250), boton(GLFW_MOUSE_BUTTON_LEFT, false, 600, 50)},
         {true, true, true},
         true,
         true,
         {Boton{BotonRaton::primario, true, 0.5f, 0.5f}, Boton{BotonRaton::primario, false, 1.0f, 0.0f}}},
        {"pulsar fuera no envía nada",
         {boton(GLFW_MOUSE_BUTTON_RIGHT, true, 50, 50)},
         {true, true, true},
         true,
         true,
         {}},
        {"atrás y adelante no se envían",
         {boton(3, true, 300, 250), boton(4, true, 300, 250)},
         {true, true, true},
         true,
         true,
         {}},
        {"la misma posición dos veces: un movimiento",
         {mover(300, 250), mover(300, 250), mover(600, 600)},
         {true, true, true},
         true,
         true,
         {Movimiento{0.5f, 0.5f}}},
        {"al perder el foco se sueltan los modificadores",
         {tecla(GLFW_KEY_LEFT_SHIFT, P), foco(false)},
         {true, true, true},
         true,
         true,
         {Modificadores{false, true, false, false}, Modificadores{}}},
        {"Ctrl suelto antes que la letra: la letra se suelta igual",
         {tecla(GLFW_KEY_LEFT_CONTROL, P), tecla(GLFW_KEY_A, P, "a"), tecla(GLFW_KEY_LEFT_CONTROL, R),
          tecla(GLFW_KEY_A, REP, "a"), tecla(GLFW_KEY_A, R, "a")},
         {true, true, true},
         true,
         true,
         {CTRL, Tecla{tecla::Caracter{U'a'}, true}, Modificadores{}, Tecla{tecla::Caracter{U'a'}, false}}},
        {"una suelta sin pulsación enviada no viaja",
         {tecla(GLFW_KEY_LEFT_CONTROL, P), tecla(GLFW_KEY_A, R, "a"), tecla(GLFW_KEY_ENTER, R)},
         {true, true, true},
         true,
         true,
         {CTRL}},
        {"al perder el foco se suelta todo lo pulsado allá",
         {tecla(GLFW_KEY_LEFT_CONTROL, P), tecla(GLFW_KEY_S, P, "s"), boton(GLFW_MOUSE_BUTTON_LEFT, true, 300, 250),
          foco(false), tecla(GLFW_KEY_S, R, "s"), boton(GLFW_MOUSE_BUTTON_LEFT, false, 300, 250)},
         {true, true, true},
         true,
         true,
         {CTRL, Tecla{tecla::Caracter{U's'}, true}, Boton{BotonRaton::primario, true, 0.5f, 0.5f},
          Tecla{tecla::Caracter{U's'}, false}, Boton{BotonRaton::primario, false, 0.5f, 0.5f}, Modificadores{}}},
        {"sin control nada del ratón",
         {mover(300, 250), boton(GLFW_MOUSE_BUTTON_LEFT, true, 300, 250), rueda(1)},
         {false, true, true},
         true,
         true,
         {}},
    };
    for (const Caso& c : casos) {
        TecladoRemoto t;
        UltimoPuntero u;
        ImVec2 r{0, 0};
        EXPECT_EQ(traducir(c, t, u, r).mensajes, c.esperado) << c.nombre;
    }
}

// A press sent in one frame is released in a later one even when the
// keyboard went to the chat in between.
TEST(EntradaRemota, LaSueltaLlegaConElTecladoOcupado) {
    TecladoRemoto t;
    UltimoPuntero u;
    ImVec2 r{0, 0};
    Caso c{"", {tecla(GLFW_KEY_LEFT_ALT, P), tecla(GLFW_KEY_F, P, "f")}, {true, true, true}, true, true, {}};
    traducir(c, t, u, r);
    c.teclado_libre = false;
    c.eventos = {tecla(GLFW_KEY_LEFT_ALT, R), tecla(GLFW_KEY_F, R, "f")};
    EXPECT_EQ(traducir(c, t, u, r).mensajes,
              (std::vector<Mensaje>{Modificadores{}, Tecla{tecla::Caracter{U'f'}, false}}));
}

TEST(EntradaRemota, LaRuedaGuardaElResto) {
    TecladoRemoto t;
    UltimoPuntero u;
    ImVec2 r{0, 0};
    Caso c{"", {rueda(2.5f)}, {true, true, true}, true, true, {}};
    EXPECT_EQ(traducir(c, t, u, r).mensajes, (std::vector<Mensaje>{Rueda{0, -2}}));
    EXPECT_FLOAT_EQ(r.y, 0.5f);
    c.eventos = {rueda(0.5f)};
    EXPECT_EQ(traducir(c, t, u, r).mensajes, (std::vector<Mensaje>{Rueda{0, -1}}));
    EXPECT_FLOAT_EQ(r.y, 0.0f);
    // Outside the picture the wheel stays here.
    c.eventos = {rueda(3.0f, 20, 20)};
    EXPECT_TRUE(traducir(c, t, u, r).mensajes.empty());

    EXPECT_EQ(pasos_rueda(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(pasos_rueda(1e12f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(pasos_rueda(-1e12f), std::numeric_limits<int32_t>::min());
}

TEST(EntradaRemota, SeSueltaSoloElArchivoYSoloConPermiso) {
    prueba::EntornoAislado entorno;
    auto archivo = entorno.raiz() / "factura.pdf";
    std::ofstream(archivo) << "x";
    auto carpeta = entorno.raiz() / "carpeta";
    std::filesystem::create_directories(carpeta);
    EventoEntrada e;
    e.tipo = T::Soltar;
    e.rutas = {carpeta.string(), archivo.string(), (entorno.raiz() / "no-existe").string()};
    TecladoRemoto t;
    UltimoPuntero u;
    ImVec2 r{0, 0};
    Caso c{"", {e}, {false, true, false}, true, true, {}};
    EXPECT_EQ(traducir(c, t, u, r).rutas, std::vector<std::string>{archivo.string()});
    c.permisos = {true, false, true};
    EXPECT_TRUE(traducir(c, t, u, r).rutas.empty());
}

TEST(EntradaRemota, LaPulsacionNoLlevaModificadores) {
    auto p = pulsacion(U'v');
    EXPECT_EQ(p[0], V_ABAJO);
    EXPECT_EQ(p[1], V_ARRIBA);
}

// A burst of characters in one frame (an input method's commit) longer than
// the helped side takes as one text: it goes in parts, cut between
// characters, each of which the helped side's input queue accepts.
TEST(EntradaRemota, UnTextoLargoViajaEnPartesQueElOtroLadoAcepta) {
    Caso c{"ráfaga", {}, {true, true, true}, true, true, {}};
    std::u32string letras;
    for (size_t i = 0; i < 45'000; ++i) letras += i % 3 == 0 ? U'a' : i % 3 == 1 ? U'ñ' : U'字';
    for (char32_t l : letras) c.eventos.push_back(car(l));
    TecladoRemoto t;
    UltimoPuntero u;
    ImVec2 r;
    SalidaVista s = traducir(c, t, u, r);
    auto [emisor, receptor] = cola_control();
    std::string junto;
    for (const Mensaje& m : s.mensajes) {
        auto* texto = std::get_if<Texto>(&m);
        ASSERT_TRUE(texto);
        EXPECT_LE(texto->texto.size(), MAX_TEXTO_CONTROL);
        junto += texto->texto;
        EXPECT_TRUE(emisor.enviar(m)) << texto->texto.size() << " bytes";
    }
    EXPECT_GT(s.mensajes.size(), 1u);
    std::string esperado;
    for (char32_t l : letras) esperado += l == U'a' ? "a" : l == U'ñ' ? "ñ" : "字";
    EXPECT_EQ(junto, esperado);
}

}  // namespace
}  // namespace brinvel
