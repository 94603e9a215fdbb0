// Screenshot mode as the interface's test: the program runs under the X
// display of the test run with a private home, photographs itself after about
// 3 s and ends; the picture's size and a few pixels tell whether the screens
// were laid out and painted as they should.
#include "apoyo/entorno.hpp"
#include "apoyo/esperar.hpp"
#include "apoyo/imagen_png.hpp"
#include "apoyo/servidor_x.hpp"
#include "apoyo/ventana_x.hpp"
#include "base/identidad.hpp"
#include "base/llave_secreta.hpp"
#include "estado/accesos.hpp"
#include "estado/ajustes.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Salida {
    int estado = -1;
    std::string errores;
};

// Runs the program with extra variables, waits at most `limite`.
Salida correr(const std::vector<std::string>& variables, std::chrono::seconds limite = std::chrono::seconds(40)) {
    std::vector<std::string> entorno;
    for (char** e = environ; *e; ++e) entorno.emplace_back(*e);
    for (const auto& v : variables) entorno.push_back(v);
    std::vector<char*> envp;
    for (auto& e : entorno) envp.push_back(e.data());
    envp.push_back(nullptr);

    int tubo[2];
    EXPECT_EQ(::pipe(tubo), 0);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], 2);
    posix_spawn_file_actions_addclose(&acciones, tubo[0]);
    std::string programa = BRINVEL_EJECUTABLE;
    char* argv[] = {programa.data(), nullptr};
    pid_t pid = -1;
    int r = posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&acciones);
    ::close(tubo[1]);
    Salida s;
    if (r != 0) {
        ::close(tubo[0]);
        return s;
    }
    auto fin = std::chrono::steady_clock::now() + limite;
    char bufer[4096];
    for (;;) {
        auto resta = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
        if (resta.count() <= 0) {
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{tubo[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(resta.count())) <= 0) continue;
        ssize_t n = ::read(tubo[0], bufer, sizeof bufer);
        if (n <= 0) break;
        s.errores.append(bufer, static_cast<size_t>(n));
    }
    ::close(tubo[0]);
    int estado = 0;
    ::waitpid(pid, &estado, 0);
    s.estado = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return s;
}

using Imagen = prueba::ImagenPng;
using prueba::leer_png;

bool parecido(uint32_t a, uint32_t b, int tolerancia) {
    for (int d : {16, 8, 0}) {
        int x = static_cast<int>((a >> d) & 0xff), y = static_cast<int>((b >> d) & 0xff);
        if (std::abs(x - y) > tolerancia) return false;
    }
    return true;
}

// The bounding box of the pixels close to `color` inside a region.
struct Caja {
    int x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
    bool vacia() const { return x1 < 0; }
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};
Caja caja_de(const Imagen& img, uint32_t color, int tolerancia, int ya = 0, int yb = INT32_MAX, int xa = 0) {
    Caja c;
    for (int y = std::max(ya, 0); y < std::min(yb, img.alto); ++y) {
        for (int x = std::max(xa, 0); x < img.ancho; ++x) {
            if (!parecido(img.en(x, y), color, tolerancia)) continue;
            c.x0 = std::min(c.x0, x);
            c.y0 = std::min(c.y0, y);
            c.x1 = std::max(c.x1, x);
            c.y1 = std::max(c.y1, y);
        }
    }
    return c;
}

// Each scene draws on an X server of its own: the suite's shared one has
// refused a connection under load.
class Pantalla : public ::testing::Test {
protected:
    void SetUp() override { REQUIERE_XVFB(x_); }
    prueba::ServidorX x_{"1440x900x24"};
    std::vector<std::string> variables(const std::filesystem::path& salida, const std::string& demo) {
        std::vector<std::string> v = {
            "HOME=" + (entorno.raiz() / "casa").string(), "XDG_DATA_HOME=" + (entorno.raiz() / "datos").string(),
            "XDG_CONFIG_HOME=" + (entorno.raiz() / "config").string(), "BRINVEL_CAPTURA=" + salida.string()};
        if (!demo.empty()) v.push_back("BRINVEL_DEMO=" + demo);
        return v;
    }
    prueba::EntornoAislado entorno;
};

// Runs of at least `minimo` pixels of exactly `color` along row `y`, from `x0`.
int tramos(const Imagen& img, uint32_t color, int y, int x0, int minimo) {
    int n = 0, largo = 0;
    for (int x = x0; x <= img.ancho; ++x) {
        if (x < img.ancho && img.en(x, y) == color) {
            ++largo;
            continue;
        }
        if (largo >= minimo) ++n;
        largo = 0;
    }
    return n;
}

TEST_F(Pantalla, InicioConSusDosTarjetas) {
    auto ruta = entorno.raiz() / "inicio.PNG";
    auto s = correr(variables(ruta, ""));
    ASSERT_EQ(s.estado, 0) << s.errores;
    auto img = leer_png(ruta);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(img->ancho, 880);
    // The home window takes its page's height, between 360 and the monitor less 80.
    EXPECT_GE(img->alto, 360);
    EXPECT_LE(img->alto, 900 - 80);
    EXPECT_EQ(img->en(300, 4), 0xf2f3f2u) << "encabezado";
    EXPECT_EQ(img->en(300, img->alto - 3), 0xf2f3f2u) << "pie";
    // Left card dark, right card white, both under the header.
    const int y = 58 + 8 + 110;
    EXPECT_EQ(img->en(24 + 8, y), 0x030604u) << "tarjeta oscura";
    EXPECT_EQ(img->en(880 - 24 - 8, y), 0xffffffu) << "tarjeta clara";
    EXPECT_EQ(img->en(440, y), 0xf2f3f2u) << "hueco entre tarjetas";
    // Nothing was written in the data folder.
    EXPECT_FALSE(std::filesystem::exists(entorno.datos() / "ajustes.json"));
}

TEST_F(Pantalla, SolicitudSobreElInicio) {
    auto ruta = entorno.raiz() / "solicitud.png";
    auto s = correr(variables(ruta, "solicitud"));
    ASSERT_EQ(s.estado, 0) << s.errores;
    auto img = leer_png(ruta);
    ASSERT_TRUE(img.has_value());
    // The header under the backdrop: #f2f3f2 darkened by alpha 140.
    EXPECT_TRUE(parecido(img->en(20, 4), 0x6d6e6d, 3)) << std::hex << img->en(20, 4);
    // The white frame, 470 + 2 x 26 wide, centred.
    int medio = img->alto / 2, xi = -1, xd = -1;
    for (int x = 0; x < img->ancho; ++x) {
        if (img->en(x, medio) != 0xffffffu) continue;
        if (xi < 0) xi = x;
        xd = x;
    }
    ASSERT_GE(xi, 0);
    EXPECT_NEAR(xd - xi + 1, 522, 3);
    EXPECT_EQ(img->en(xi + 8, medio), 0xffffffu);
    // "Ver la pantalla": a box at half opacity over white; the three others full green.
    int y_tenue = -1, x_tenue = -1;
    for (int y = 0; y < img->alto && y_tenue < 0; ++y) {
        for (int x = 0; x + 12 < img->ancho; ++x) {
            if (tramos(*img, 0x8ad1a4, y, x, 12) > 0 && img->en(x, y) == 0x8ad1a4u) {
                y_tenue = y + 3;
                x_tenue = x;
                break;
            }
        }
    }
    ASSERT_GE(y_tenue, 0) << "sin la casilla fija";
    EXPECT_EQ(tramos(*img, 0x16a34a, y_tenue, x_tenue, 12), 1) << "la otra casilla de la fila";
    EXPECT_EQ(tramos(*img, 0x16a34a, y_tenue + 44, x_tenue - 4, 12), 2) << "las dos de la segunda fila";
    // The black "Aceptar" bar ends in its green square; "Rechazar" beside it, 52 high, dark outline.
    Caja aceptar = caja_de(*img, 0x000000, 0);
    ASSERT_FALSE(aceptar.vacia());
    EXPECT_EQ(aceptar.y1 - aceptar.y0 + 1, 46);
    EXPECT_EQ(img->en(aceptar.x1 + 10, aceptar.cy()), 0x16a34au);
    int x_rechazar = aceptar.x0 + 250 + 4 + 30, arriba = -1, abajo = -1;
    for (int y = aceptar.y0 - 12; y < std::min(aceptar.y1 + 12, img->alto); ++y) {
        if (!parecido(img->en(x_rechazar, y), 0x0a0d0b, 24)) continue;
        if (arriba < 0) arriba = y;
        abajo = y;
    }
    EXPECT_EQ(abajo - arriba + 1, 52);
}

TEST_F(Pantalla, SesionCompactaConElChat) {
    auto ruta = entorno.raiz() / "sesion.png";
    auto s = correr(variables(ruta, "sesion"));
    ASSERT_EQ(s.estado, 0) << s.errores;
    auto img = leer_png(ruta);
    ASSERT_TRUE(img.has_value());
    ASSERT_EQ(img->ancho, 360);
    ASSERT_EQ(img->alto, 460);
    // "Terminar sesión": the full width inside the 16-point margins, 40 high, at the bottom.
    int y = img->alto - 17, alto = 0;
    while (y >= 0 && img->en(24, y) == 0xb91c1cu) --y, ++alto;
    EXPECT_EQ(alto, 40);
    EXPECT_EQ(img->en(17, img->alto - 36), 0xb91c1cu);
    EXPECT_EQ(img->en(342, img->alto - 36), 0xb91c1cu);
    EXPECT_EQ(img->en(15, img->alto - 36), 0xffffffu);
    // Own bubble green against the right margin, received grey against the left.
    Caja propia = caja_de(*img, 0x16a34a, 0, 50, img->alto - 120);
    ASSERT_FALSE(propia.vacia());
    EXPECT_NEAR(propia.x1, 343, 1);
    Caja recibida = caja_de(*img, 0xf2f3f2, 0, 50, img->alto - 120);
    ASSERT_FALSE(recibida.vacia());
    EXPECT_NEAR(recibida.x0, 16, 1);
    // The green session line at the top.
    Caja linea = caja_de(*img, 0x16a34a, 40, 0, 40, 16 + 22);
    EXPECT_FALSE(linea.vacia());
}

TEST_F(Pantalla, RecientesBajoConectar) {
    auto ruta_inicio = entorno.raiz() / "inicio.png";
    ASSERT_EQ(correr(variables(ruta_inicio, "")).estado, 0);
    auto ruta = entorno.raiz() / "recientes.png";
    auto s = correr(variables(ruta, "recientes"));
    ASSERT_EQ(s.estado, 0) << s.errores;
    auto inicio = leer_png(ruta_inicio);
    auto img = leer_png(ruta);
    ASSERT_TRUE(inicio && img);
    EXPECT_GT(img->alto, inicio->alto);
    // The disabled "Conectar" and its faded square.
    Caja conectar = caja_de(*img, 0x9aa19d, 0);
    ASSERT_FALSE(conectar.vacia());
    EXPECT_EQ(img->en(conectar.x1 + 10, conectar.cy()), 0x7fb893u);
    // Four rows, each with its top line, one under the other.
    std::vector<int> lineas;
    for (int y = conectar.y1 + 1; y < img->alto; ++y) {
        if (img->en(conectar.x0 + 60, y) == 0xd5dad7u && (lineas.empty() || y > lineas.back() + 1)) lineas.push_back(y);
    }
    ASSERT_EQ(lineas.size(), 4u);
    for (size_t i = 1; i < lineas.size(); ++i) {
        EXPECT_GE(lineas[i] - lineas[i - 1], 30);
        EXPECT_EQ(lineas[i] - lineas[i - 1], lineas[1] - lineas[0]);
    }
    // The first row's dot of "acceso recordado".
    Caja punto = caja_de(*img, 0x16a34a, 0, lineas[0] + 1, lineas[1]);
    ASSERT_FALSE(punto.vacia());
}

TEST_F(Pantalla, UnaCapturaQueNoSePuedeEscribirTerminaConError) {
    const std::pair<const char*, std::filesystem::path> casos[] = {
        {"formato desconocido", entorno.raiz() / "v.gif"},
        {"carpeta que no existe", entorno.raiz() / "no-existe" / "v.png"},
    };
    for (const auto& [nombre, ruta] : casos) {
        auto s = correr(variables(ruta, ""));
        EXPECT_EQ(s.estado, 1) << nombre;
        EXPECT_FALSE(std::filesystem::exists(ruta)) << nombre;
        EXPECT_NE(s.errores.find("No se pudo guardar la captura"), std::string::npos) << nombre << ": " << s.errores;
        EXPECT_EQ(std::count(s.errores.begin(), s.errores.end(), '\n'), 1) << nombre << ": " << s.errores;
    }
}

}  // namespace

namespace {

// Width of the white run through `y` that contains the window's middle.
int ancho_blanco_en(const Imagen& img, int y) {
    int medio = img.ancho / 2;
    if (img.en(medio, y) != 0xffffffu) return 0;
    int a = medio, b = medio;
    while (a > 0 && img.en(a - 1, y) == 0xffffffu) --a;
    while (b + 1 < img.ancho && img.en(b + 1, y) == 0xffffffu) ++b;
    return b - a + 1;
}

}  // namespace

TEST_F(Pantalla, VentanasEnmarcadasSobreElFondo) {
    struct Caso {
        const char* escena;
        int ancho_marco;  // body plus the 24-point margins
    };
    const Caso casos[] = {{"ajustes,accesos", 488}, {"ayuda", 548}, {"historial", 608}, {"nombrar", 428}};
    for (const auto& c : casos) {
        auto ruta = entorno.raiz() / (std::string(c.escena) + ".png");
        auto s = correr(variables(ruta, c.escena));
        ASSERT_EQ(s.estado, 0) << c.escena << ": " << s.errores;
        auto img = leer_png(ruta);
        ASSERT_TRUE(img.has_value()) << c.escena;
        // The header under the backdrop: #f2f3f2 darkened by black at 120/255.
        EXPECT_TRUE(parecido(img->en(4, 4), 0x808180u, 3)) << c.escena << std::hex << img->en(4, 4);
        // The frame is centred: its widest white run through the window's
        // middle column (rows with text or a scroll bar are narrower).
        int mejor = 0;
        for (int y = 0; y < img->alto; ++y) mejor = std::max(mejor, ancho_blanco_en(*img, y));
        EXPECT_NEAR(mejor, c.ancho_marco, 2) << c.escena;
    }
}

TEST_F(Pantalla, ListaDeArchivosBajoLasTarjetas) {
    auto ruta = entorno.raiz() / "archivos.png";
    auto s = correr(variables(ruta, "archivos"));
    ASSERT_EQ(s.estado, 0) << s.errores;
    auto img = leer_png(ruta);
    ASSERT_TRUE(img.has_value());
    // The sent file's bar: 19.5 of 52 MB of 200 points is green.
    int mas_largo = 0;
    for (int y = 300; y < img->alto; ++y) {
        int largo = 0;
        for (int x = 0; x < img->ancho; ++x) {
            largo = img->en(x, y) == 0x16a34au ? largo + 1 : 0;
            mas_largo = std::max(mas_largo, largo);
        }
    }
    EXPECT_NEAR(mas_largo, 75, 2);
}

// Under a window manager, a window minimised and restored draws again (the
// frame extents are read without waiting for the manager, which does not
// answer while the window is iconified).
TEST(VentanaReal, DibujaDeNuevoTrasMinimizarYRestaurar) {
    if (!prueba::en_path("openbox") || !prueba::en_path("xdotool"))
        GTEST_SKIP() << "falta openbox o xdotool (scripts/preparar.sh los instala)";
    prueba::ServidorX xvfb("1280x800x24");
    REQUIERE_XVFB(xvfb);
    ASSERT_TRUE(xvfb.iniciar_gestor());
    prueba::EntornoAislado entorno;
    // A directory nobody answers: the code stays unknown and the home screen
    // animates, so a frozen window shows as a still picture.
    brinvel::Ajustes ajustes;
    ajustes.directorio = "https://127.0.0.1:1";
    prueba::escribir(entorno.datos() / "ajustes.json", brinvel::texto_ajustes(ajustes));
    auto programa = prueba::lanzar({}, {{"BRINVEL_RELEVO", "https://127.0.0.1:1"}});
    struct Fin {
        pid_t pid;
        ~Fin() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } fin{programa.pid};

    prueba::X11 x;
    auto w = x.buscar(prueba::TITULO_PROGRAMA, std::chrono::seconds(30));
    ASSERT_TRUE(w);
    const std::string id = std::to_string(*w);
    // Draws: the header's grey shows, and the picture moves.
    auto dibuja = [&](std::chrono::seconds plazo) {
        std::optional<prueba::ImagenX> antes;
        for (auto limite = std::chrono::steady_clock::now() + plazo; std::chrono::steady_clock::now() < limite;) {
            prueba::ImagenX i = x.imagen(*w);
            if (!i.vacia() && i.en(4, 4) == 0xf2f3f2u) {
                if (antes && !(*antes == i)) return true;
                antes = std::move(i);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    ASSERT_TRUE(dibuja(std::chrono::seconds(30)))
        << "la ventana no dibujó al abrirse: " << prueba::leer_todo(programa.errores, std::chrono::seconds(1));
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        ASSERT_EQ(prueba::ejecutar({"xdotool", "windowminimize", "--sync", id}), 0);
        ASSERT_EQ(prueba::ejecutar({"xdotool", "windowactivate", "--sync", id}), 0);
        EXPECT_TRUE(dibuja(std::chrono::seconds(10)))
            << "la ventana quedó congelada tras restaurarla, vuelta " << vuelta;
    }
    ::close(programa.errores);
}

// The only access row's "Quitar": the white box outlined in #d5dad7 (drawn
// on half pixels, so lighter greys) at the right end of the row's own outline.
std::optional<std::pair<int, int>> boton_quitar(const prueba::ImagenX& i) {
    auto borde = [](uint32_t p) {
        const int r = static_cast<int>(p >> 16), g = static_cast<int>((p >> 8) & 0xff), b = static_cast<int>(p & 0xff);
        return p != 0xffffffu && r >= 0xd0 && r <= 0xf8 && g >= r && g - r <= 8 && std::abs(b - r) <= 8;
    };
    std::optional<std::pair<int, int>> mejor;
    int mejor_x = -1;
    for (int y = 0; y + 3 < i.alto; ++y) {
        for (int x = 0; x < i.ancho;) {
            int x1 = x;
            while (x1 < i.ancho && borde(i.en(x1, y))) ++x1;
            const int largo = x1 - x;
            // A top edge, a box 40 to 120 wide: its left inner column runs
            // white down to the bottom edge, 20 to 50 below.
            if (largo >= 40 && largo <= 120 && x1 > mejor_x && i.en(x + 3, y + 3) == 0xffffffu) {
                int y1 = y + 3;
                while (y1 < i.alto && i.en(x + 3, y1) == 0xffffffu) ++y1;
                const bool fondo = y1 < i.alto && borde(i.en(x + 3, y1));
                // Inside the row's own outline, whose right edge follows close by
                // (the header's tooltips have none).
                bool en_fila = false;
                for (int xr = x1 + 8; xr < std::min(i.ancho, x1 + 40) && fondo; ++xr)  // past its corner
                    en_fila = en_fila || borde(i.en(xr, (y + y1) / 2));
                if (fondo && y1 - y >= 20 && y1 - y <= 50 && en_fila) {
                    mejor_x = x1;
                    mejor = std::make_pair(x + largo / 2, (y + y1) / 2);
                }
            }
            x = std::max(x1, x + 1);
        }
    }
    return mejor;
}

// The settings window's "Quitar" through the real program: a click reaches
// the disk, the access is gone from accesos.json.
TEST(VentanaReal, QuitarUnAccesoRecordadoLlegaAlDisco) {
    if (!prueba::en_path("xdotool")) GTEST_SKIP() << "falta xdotool (scripts/preparar.sh lo instala)";
    prueba::ServidorX xvfb("1280x800x24");
    REQUIERE_XVFB(xvfb);
    prueba::EntornoAislado entorno;
    std::array<uint8_t, 32> semilla{};
    semilla[0] = 7;
    const std::string llave =
        brinvel::direccion_de_llave(brinvel::LlavePublica(brinvel::LlaveSecreta(semilla).publica()));
    const auto accesos = entorno.datos() / "accesos.json";
    prueba::escribir(accesos,
                     brinvel::texto_accesos({brinvel::Acceso{llave, "Técnico de prueba", 1767225600, 1767225600,
                                                             brinvel::Permisos{true, false, true}}}));
    brinvel::Ajustes ajustes;
    ajustes.directorio = "https://127.0.0.1:1";
    prueba::escribir(entorno.datos() / "ajustes.json", brinvel::texto_ajustes(ajustes));
    auto programa = prueba::lanzar({}, {{"BRINVEL_RELEVO", "https://127.0.0.1:1"}}, "/dev/null");

    prueba::X11 x;
    auto w = x.buscar(prueba::TITULO_PROGRAMA, std::chrono::seconds(30));
    ASSERT_TRUE(w);
    const std::string id = std::to_string(*w);
    prueba::ImagenX i;
    ASSERT_TRUE(prueba::esperar([&] {
        i = x.imagen(*w);
        return !i.vacia() && i.en(4, 4) == 0xf2f3f2u;
    })) << "la ventana no dibujó";
    ASSERT_NE(prueba::leer(accesos).find(llave), std::string::npos);

    // "Ajustes": the header's rightmost button.
    auto clic = [&](int px, int py) {
        EXPECT_EQ(prueba::ejecutar({"xdotool", "mousemove", "--window", id, "--sync", std::to_string(px),
                                    std::to_string(py), "click", "1"}),
                  0);
    };
    clic(i.ancho - 43, 34);
    std::optional<std::pair<int, int>> quitar;
    const std::string foto = (entorno.raiz() / ".." / "brinvel-quitar.png").lexically_normal().string();
    // The settings window opens; its access section is further down: the
    // wheel scrolls to it, one notch at a time.
    ASSERT_TRUE(prueba::esperar(
        [&] {
            i = x.imagen(*w);
            return !i.vacia() && i.en(i.ancho / 2, i.alto / 2) == 0xffffffu && i.en(4, 4) != 0xf2f3f2u;
        },
        std::chrono::seconds(20)))
        << "no se abrió la ventana de ajustes";
    for (int vuelta = 0; vuelta < 30 && !(quitar = boton_quitar(i)); ++vuelta) {
        // No --sync: it waits for a move, and the pointer stays put here.
        EXPECT_EQ(prueba::ejecutar({"xdotool", "mousemove", "--window", id, std::to_string(i.ancho / 2),
                                    std::to_string(i.alto / 2), "click", "5"}),
                  0);
        const prueba::ImagenX antes = i;
        prueba::esperar([&] { return !((i = x.imagen(*w)) == antes); }, std::chrono::seconds(2));
    }
    ASSERT_TRUE(quitar) << "no apareció la fila del acceso recordado; foto: "
                        << (i.guardar(foto) ? foto : "(no se guardó)");
    clic(quitar->first, quitar->second);
    EXPECT_TRUE(prueba::esperar([&] { return prueba::leer(accesos).find(llave) == std::string::npos; },
                                std::chrono::seconds(30)))
        << prueba::leer(accesos) << "\nfoto: " << (i.guardar(foto) ? foto : "(no se guardó)");

    x.cerrar(*w);
    EXPECT_EQ(prueba::esperar_fin(programa.pid, std::chrono::seconds(30)), 0);
}

namespace {

// The attached thumbnail: a row whose left and right ends keep the sample's
// blue 120 while red rises from left to right.
bool hay_miniatura(const Imagen& img, int x0, int x1, int ya, int yb) {
    auto azul = [](uint32_t c) { return std::abs(static_cast<int>(c & 0xff) - 120) <= 10; };
    for (int y = std::max(ya, 0); y < std::min(yb, img.alto); ++y) {
        uint32_t a = img.en(x0, y), b = img.en(x1, y);
        if (azul(a) && azul(b) && static_cast<int>((b >> 16) & 0xff) > static_cast<int>((a >> 16) & 0xff) + 100)
            return true;
    }
    return false;
}

}  // namespace

TEST_F(Pantalla, PanelDeTerminalConYSinLlave) {
    for (bool ia : {true, false}) {
        SCOPED_TRACE(ia ? "terminal,ia" : "terminal");
        auto ruta = entorno.raiz() / (ia ? "terminal-ia.png" : "terminal.png");
        auto s = correr(variables(ruta, ia ? "terminal,ia" : "terminal"));
        ASSERT_EQ(s.estado, 0) << s.errores;
        auto img = leer_png(ruta);
        ASSERT_TRUE(img.has_value());
        ASSERT_EQ(img->ancho, 880);
        const int x_panel = 880 - 420;
        // The right 420 points are the white panel, from the header down.
        EXPECT_EQ(img->en(x_panel + 3, 64), 0xffffffu);
        EXPECT_EQ(img->en(x_panel + 3, img->alto - 3), 0xffffffu);
        EXPECT_EQ(img->en(x_panel - 3, img->alto - 3), 0xf2f3f2u);
        // The send button: 38 × 38, green, at the panel's bottom right.
        Caja enviar = caja_de(*img, 0x16a34a, 0, img->alto - 60, img->alto, 880 - 60);
        ASSERT_FALSE(enviar.vacia());
        EXPECT_NEAR(enviar.x1 - enviar.x0 + 1, 38, 1);
        EXPECT_NEAR(enviar.y1 - enviar.y0 + 1, 38, 1);
        EXPECT_NEAR(enviar.x1, 880 - 14 - 1, 1);
        EXPECT_NEAR(enviar.y1, img->alto - 14 - 1, 1);
        // The waiting card: a command box, the amber state and the dark "Ejecutar".
        Caja comando = caja_de(*img, 0x030604, 0, 58, enviar.y0, x_panel);
        ASSERT_FALSE(comando.vacia());
        EXPECT_FALSE(caja_de(*img, 0xa16207, 40, 58, comando.y0, x_panel).vacia());
        Caja ejecutar = caja_de(*img, 0x0a0d0b, 0, comando.y1 + 1, comando.y1 + 60, x_panel);
        EXPECT_FALSE(ejecutar.vacia());
        // The mode buttons and the thumbnail come only with a key.
        Caja modo = caja_de(*img, 0x0a0d0b, 0, enviar.y0 - 50, enviar.y0, x_panel);
        EXPECT_EQ(!modo.vacia(), ia);
        EXPECT_EQ(hay_miniatura(*img, x_panel + 14 + 3, x_panel + 14 + 49, ejecutar.y1 + 1, enviar.y0), ia);
    }
}
