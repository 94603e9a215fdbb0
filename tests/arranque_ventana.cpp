// Start-up of the real program: its window, the OpenGL fallback and the
// failure message. Needs an X display (ctest runs under Xvfb).
#include <gtest/gtest.h>

#include "apoyo/servidor_x.hpp"
#include "apoyo/ventana_x.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string TITULO = "Brinvel — DALVARO S.A. de C.V.";

using prueba::esperar_fin;
using prueba::lanzar;
using prueba::leer_todo;

std::string leer(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

using prueba::X11;

// A /proc file of NUL-separated strings.
std::vector<std::string> partes_de(const std::string& ruta) {
    std::vector<std::string> r;
    std::string actual;
    for (char c : leer(ruta)) {
        if (c == '\0') {
            r.push_back(actual);
            actual.clear();
        } else {
            actual += c;
        }
    }
    return r;
}

std::vector<std::string> linea_de_ordenes(long pid) { return partes_de("/proc/" + std::to_string(pid) + "/cmdline"); }

// The environment a process started with, as NAME=value lines.
std::vector<std::string> entorno_de(long pid) { return partes_de("/proc/" + std::to_string(pid) + "/environ"); }

bool vive(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0; }

class ArranqueVentana : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIERE_XVFB(xvfb_);
        datos_ = fs::temp_directory_path() / ("brinvel-arranque-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(datos_);
        fs::create_directories(datos_);
    }
    void TearDown() override { fs::remove_all(datos_); }

    fs::path carpeta() const { return datos_ / "brinvel"; }
    std::map<std::string, std::optional<std::string>> entorno() const {
        return {{"XDG_DATA_HOME", datos_.string()}, {"BRINVEL_CAPTURA", std::nullopt}};
    }

    prueba::ServidorX xvfb_{"1280x800x24"};
    fs::path datos_;
};

TEST_F(ArranqueVentana, AbreSuVentanaYTerminaConCeroAlCerrarla) {
    X11 x;
    ASSERT_NE(x.d(), nullptr);
    auto p = lanzar({}, entorno());
    auto w = x.buscar(TITULO, 20s);
    ASSERT_TRUE(w.has_value()) << "no apareció la ventana";

    XWindowAttributes at{};
    XGetWindowAttributes(x.d(), *w, &at);
    // Opens 880 wide; the home screen may then fit its height to the cards.
    EXPECT_EQ(at.width, 880);
    XSizeHints pistas{};
    long dadas = 0;
    ASSERT_TRUE(XGetWMNormalHints(x.d(), *w, &pistas, &dadas));
    // Not resizable: the minimum and maximum sizes are the window's own.
    EXPECT_TRUE(pistas.flags & PMinSize);
    EXPECT_TRUE(pistas.flags & PMaxSize);
    EXPECT_EQ(pistas.min_width, 880);
    EXPECT_EQ(pistas.max_width, 880);
    EXPECT_EQ(pistas.min_height, pistas.max_height);

    x.cerrar(*w);
    EXPECT_EQ(esperar_fin(p.pid, 20s), 0);
    std::string errores = leer_todo(p.errores, 1s);
    EXPECT_EQ(errores.find("Error: "), std::string::npos) << errores;
    EXPECT_FALSE(fs::exists(carpeta() / "usar-opengl"));
}

// OpenGL 3.3 made to fail for real (Mesa offers only 2.1): the marker keeps the
// failure, the log gets the fallback line and a new process opens the window
// with the original arguments plus "--opengl", and the environment the first
// one started with (not what it set for its own drawing).
TEST_F(ArranqueVentana, RecaeEnOpenGlCuandoFallaElRenderizadorGpu) {
    X11 x;
    ASSERT_NE(x.d(), nullptr);
    auto e = entorno();
    e["MESA_GL_VERSION_OVERRIDE"] = "2.1";
    e["LP_NUM_THREADS"] = std::nullopt;
    auto p = lanzar({"--al-iniciar"}, e);
    // What the first process was given: this one's environment with the changes.
    std::vector<std::string> original;
    for (char** v = environ; *v; ++v) {
        std::string t = *v;
        auto k = e.find(t.substr(0, t.find('=')));
        if (k == e.end()) original.push_back(t);
    }
    for (auto& [k, v] : e)
        if (v) original.push_back(k + "=" + *v);
    EXPECT_EQ(esperar_fin(p.pid, 20s), 1);

    auto w = x.buscar(TITULO, 20s);
    ASSERT_TRUE(w.has_value()) << "el proceso relanzado no abrió la ventana";
    auto pid = x.pid_de(*w);
    ASSERT_TRUE(pid.has_value());
    auto argumentos = linea_de_ordenes(*pid);
    ASSERT_EQ(argumentos.size(), 3u);
    EXPECT_EQ(argumentos[1], "--al-iniciar");
    EXPECT_EQ(argumentos[2], "--opengl");
    auto heredado = entorno_de(*pid);
    EXPECT_EQ(std::count_if(heredado.begin(), heredado.end(),
                            [](const std::string& v) { return v.rfind("LP_NUM_THREADS=", 0) == 0; }),
              0);
    std::sort(original.begin(), original.end());
    std::sort(heredado.begin(), heredado.end());
    EXPECT_EQ(heredado, original);

    std::string marcador = leer(carpeta() / "usar-opengl");
    EXPECT_NE(marcador.find("OpenGL 3.3"), std::string::npos) << marcador;
    std::string log = leer(carpeta() / "brinvel.log");
    EXPECT_NE(log.find("] Brinvel 1.0.3 · OpenGL 3.3 falló, se reintenta con OpenGL: " + marcador + "\n"),
              std::string::npos)
        << log;

    x.cerrar(*w);
    for (int i = 0; i < 600 && vive(*pid); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(vive(*pid));
    std::string errores = leer_todo(p.errores, 5s);
    // The failure is the first line; the network start of the relaunched
    // process may add its own (no relay runs here).
    EXPECT_EQ(errores.substr(0, errores.find('\n') + 1), "Error: " + marcador + "\n") << errores;
}

std::string mensaje_esperado(const std::string& causa, const fs::path& log) {
    return "Brinvel no pudo abrir su ventana en este equipo.\n\nCausa: " + causa +
           "\n\nSuele pasar en servidores o máquinas virtuales sin aceleración de video. Instale o actualice el "
           "controlador de video (o habilite la aceleración 3D de la máquina virtual) y vuelva a abrirlo.\n\n"
           "Detalle guardado en: " +
           log.string() + "\n";
}

// With no display at all both renderers fail: the first process relaunches,
// the second prints the message; the marker keeps its first content.
TEST_F(ArranqueVentana, SinPantallaFallanAmbosYSeExplica) {
    auto e = entorno();
    e["DISPLAY"] = std::nullopt;
    e["WAYLAND_DISPLAY"] = std::nullopt;
    auto p = lanzar({}, e);
    EXPECT_EQ(esperar_fin(p.pid, 20s), 1);
    std::string errores = leer_todo(p.errores, 20s);

    std::string marcador = leer(carpeta() / "usar-opengl");
    ASSERT_FALSE(marcador.empty());
    EXPECT_NE(errores.find("Error: " + marcador + "\n"), std::string::npos) << errores;
    // The relaunched process failed too; its own cause may differ in wording.
    EXPECT_NE(errores.find("Brinvel no pudo abrir su ventana en este equipo.\n\nCausa: "), std::string::npos)
        << errores;
    EXPECT_NE(errores.find("Detalle guardado en: " + (carpeta() / "brinvel.log").string() + "\n"), std::string::npos)
        << errores;
    std::string log = leer(carpeta() / "brinvel.log");
    EXPECT_NE(log.find("OpenGL 3.3 falló, se reintenta con OpenGL: "), std::string::npos) << log;
    EXPECT_NE(log.find("no se pudo abrir la ventana: "), std::string::npos) << log;
    EXPECT_EQ(leer(carpeta() / "usar-opengl"), marcador);
}

// On OpenGL the failure is final: the full message, status 1, no relaunch —
// also when the data folder cannot be written.
TEST_F(ArranqueVentana, FalloConOpenGlMuestraElMensajeCompleto) {
    struct Caso {
        const char* nombre;
        bool carpeta_escribible;
    } casos[] = {{"escribible", true}, {"no escribible", false}};
    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto e = entorno();
        fs::path xdg = datos_ / c.nombre;
        if (c.carpeta_escribible) {
            fs::create_directories(xdg);
        } else {
            std::ofstream(xdg) << "un archivo donde iría la carpeta";
        }
        e["XDG_DATA_HOME"] = xdg.string();
        e["DISPLAY"] = std::nullopt;
        e["WAYLAND_DISPLAY"] = std::nullopt;
        auto p = lanzar({"--opengl"}, e);
        EXPECT_EQ(esperar_fin(p.pid, 20s), 1);
        std::string errores = leer_todo(p.errores, 5s);
        auto i = errores.find("Causa: ");
        ASSERT_NE(i, std::string::npos) << errores;
        std::string causa = errores.substr(i + 7, errores.find('\n', i) - i - 7);
        fs::path log = xdg / "brinvel" / "brinvel.log";
        EXPECT_EQ(errores, mensaje_esperado(causa, log) + "Error: " + causa + "\n");
        if (c.carpeta_escribible) {
            EXPECT_NE(leer(log).find("] Brinvel 1.0.3 · no se pudo abrir la ventana: " + causa + "\n"),
                      std::string::npos);
            EXPECT_FALSE(fs::exists(xdg / "brinvel" / "usar-opengl"));
        }
    }
}

}  // namespace
