// Two real programs, a technician and a helped computer, each on its own X
// display with a window manager, over the real directory and relay servers.
#include "apoyo/fuente_xdnd.hpp"
#include "apoyo/prueba_dos_programas.hpp"
#include "apoyo/seleccion_x.hpp"
#include "apoyo/sesion_abierta.hpp"

#include <X11/keysym.h>

#include <sodium.h>

using namespace prueba;
using namespace std::chrono_literals;

namespace {

// The paste's key press arrives within this, and no second one after it.
constexpr auto PLAZO_PEGAR = 2s;
constexpr auto SIN_SEGUNDA = 1s;
// The windows change size this soon after "Desconectar".
constexpr auto PLAZO_DESCONECTAR = 5s;

std::pair<int, int> tamano(Display* d, Window w) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, w, &a)) return {0, 0};
    return {a.width, a.height};
}

class SesionDosEquipos : public PruebaDosProgramas {};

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

    // Where the compact window goes on this 1280×800 screen.
    std::optional<std::pair<int, int>> exterior;
    EXPECT_TRUE(esperar(
        [&] {
            exterior = posicion_exterior(xa.d(), wa);
            return exterior == std::make_pair(896, 260);
        },
        10s))
        << (exterior ? std::to_string(exterior->first) + ", " + std::to_string(exterior->second) : "sin marco");

    // The technician sees the helped screen.
    Cuadrantes cuadrantes(xa.d());
    const int ancho_ayudado = DisplayWidth(xa.d(), DefaultScreen(xa.d()));
    const int alto_ayudado = DisplayHeight(xa.d(), DefaultScreen(xa.d()));
    std::array<int, 4> rect{};
    ASSERT_EQ(esperar_cuadrantes(xt, wt, xa.d(), rect), "");

    // A click on the first quadrant's centre in the view arrives there.
    const auto [cx, cy] = Cuadrantes::centro(0);
    clic_en(pt, wt, en_vista(rect, ancho_ayudado, alto_ayudado, {cx, cy}));
    std::optional<std::pair<int, int>> llegado;
    ASSERT_TRUE(esperar([&] { return (llegado = cuadrantes.clic()).has_value(); }, 5s)) << "no llegó el clic";
    EXPECT_LE(std::abs(llegado->first - cx), 4) << llegado->first << ", " << llegado->second;
    EXPECT_LE(std::abs(llegado->second - cy), 4) << llegado->first << ", " << llegado->second;

    // Text typed over the view arrives as key presses in the focused window.
    cuadrantes.enfocar();
    ASSERT_EQ(ejecutar_en(pt, {"xdotool", "type", "--delay", "20", "hola"}), 0);
    EXPECT_TRUE(esperar([&] { return cuadrantes.tecleado() == "hola"; }, 10s)) << "llegó: " << cuadrantes.tecleado();
}

// Over an open session the technician pastes once, drops a file and a
// folder (only the file travels), and disconnects.
TEST_F(SesionDosEquipos, PegarSoltarArchivoYDesconectar) {
    X11 xa(rig.ayudado.pantalla()), xt(rig.tecnico.pantalla());
    SesionAbierta s;
    ASSERT_EQ(abrir_sesion(rig, xt, xa, s), "");
    const std::string pt = rig.tecnico.pantalla(), pa = rig.ayudado.pantalla();
    Cuadrantes cuadrantes(xa.d());
    std::array<int, 4> rect{};
    ASSERT_EQ(esperar_cuadrantes(xt, s.tecnico, xa.d(), rect), "");

    {
        // Ctrl+V with the technician's clipboard owned by another program:
        // one Ctrl+V reaches the helped window, and the helped clipboard
        // already holds the text when it does (a program pastes right then).
        DuenoPortapapeles dueno(pt, "pegado-123");
        ASSERT_TRUE(dueno.duena());
        cuadrantes.enfocar();
        auto letras_v = [&] {
            const auto& p = cuadrantes.pulsaciones();
            return std::count_if(p.begin(), p.end(), [](const Cuadrantes::Pulsacion& t) { return t.tecla == XK_v; });
        };
        LectorSeleccion portapapeles_ayudado(pa);
        ASSERT_EQ(ejecutar_en(pt, {"xdotool", "key", "ctrl+v"}), 0);
        // Watched without a poll interval: the clipboard is asked for as soon
        // as the press is seen.
        const auto fin = std::chrono::steady_clock::now() + PLAZO_PEGAR;
        while (letras_v() == 0 && std::chrono::steady_clock::now() < fin)
            esperar_evento_x(xa.d(), std::min(fin, std::chrono::steady_clock::now() + 1ms));
        ASSERT_GE(letras_v(), 1) << "no llegó la v; técnico:\n" << rig.registro(rig.tecnico);
        EXPECT_EQ(portapapeles_ayudado.leer(), std::optional<std::string>("pegado-123"));
        EXPECT_FALSE(esperar([&] { return letras_v() > 1; }, SIN_SEGUNDA)) << "llegaron " << letras_v() << " v";
        const auto& pulsaciones = cuadrantes.pulsaciones();
        const auto v = std::find_if(pulsaciones.begin(), pulsaciones.end(),
                                    [](const Cuadrantes::Pulsacion& t) { return t.tecla == XK_v; });
        ASSERT_NE(v, pulsaciones.end());
        EXPECT_TRUE(v->estado & ControlMask) << "estado " << v->estado;
        EXPECT_GE(dueno.servidos(), 1);
    }

    {
        // A folder and a file dropped on the view: the file arrives whole in
        // the helped side's received folder, the folder is skipped.
        const auto origen = rig.carpeta / "para soltar";
        std::filesystem::create_directories(origen / "carpeta");
        escribir(origen / "carpeta" / "dentro.txt", "no viaja");
        std::string contenido(300'000, '\0');
        randombytes_buf(contenido.data(), contenido.size());
        const std::string nombre = "informe de prueba.bin";
        escribir(origen / nombre, contenido);
        int x = 0, y = 0;
        Window hijo = 0;
        XTranslateCoordinates(xt.d(), s.tecnico, DefaultRootWindow(xt.d()), (rect[0] + rect[2]) / 2,
                              (rect[1] + rect[3]) / 2, &x, &y, &hijo);
        ASSERT_EQ(soltar_archivos(pt, s.tecnico, {x, y}, {origen / "carpeta", origen / nombre}), "");
        const auto recibidos = rig.ayudado.casa / "Downloads" / "Brinvel";
        EXPECT_TRUE(esperar([&] { return leer(recibidos / nombre) == contenido; }, 30s))
            << leer(recibidos / nombre).size() << " de " << contenido.size() << " bytes\nayudado:\n"
            << rig.registro(rig.ayudado);
        std::vector<std::string> llegados;
        std::error_code e;
        for (const auto& entrada : std::filesystem::directory_iterator(recibidos, e))
            llegados.push_back(entrada.path().filename().string());
        EXPECT_EQ(llegados, std::vector<std::string>{nombre});
    }

    // "Desconectar": the technician is home again, the helped window leaves
    // its compact size.
    ImagenX it;
    const std::optional<Caja> boton = desconectar_asentado(xt, s.tecnico, 10s, it);
    ASSERT_TRUE(boton) << "no se ve «Desconectar»; foto: " << foto(it, "brinvel-tecnico.png");
    clic_en(pt, s.tecnico, boton->centro());
    std::pair<int, int> t, a;
    EXPECT_TRUE(esperar(
        [&] {
            t = tamano(xt.d(), s.tecnico);
            a = tamano(xa.d(), s.ayudado);
            return t.first == 880 && a != std::make_pair(360, 460);
        },
        PLAZO_DESCONECTAR))
        << "técnico " << t.first << "×" << t.second << ", ayudado " << a.first << "×" << a.second;
}

}  // namespace
