// The file dialog helper as brinvel runs it: a program of its own on a
// private X display, driven with the keyboard through xdotool.
#include "ui/envio_archivos.hpp"

#include "apoyo/entorno.hpp"
#include "apoyo/servidor_x.hpp"

#include <gtest/gtest.h>
// Xlib after gtest: its macros clash with gtest's names.
#include <X11/Xlib.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

struct Resultado {
    int estado = -1;
    std::string salida;
};

// Runs `programa` with `args` under `pantalla`; returns when it ends.
pid_t lanzar(const std::vector<std::string>& args, const std::string& pantalla, int* salida) {
    std::vector<std::string> entorno;
    for (char** e = environ; *e; ++e) {
        if (std::string(*e).rfind("DISPLAY=", 0) != 0) entorno.emplace_back(*e);
    }
    entorno.push_back("DISPLAY=" + pantalla);
    std::vector<char*> envp;
    for (auto& e : entorno) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copia = args;
    std::vector<char*> argv;
    for (auto& a : copia) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    int tubo[2] = {-1, -1};
    if (salida) {
        EXPECT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&acciones, tubo[1], 1);
    }
    posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&acciones);
    if (salida) {
        ::close(tubo[1]);
        *salida = tubo[0];
    }
    return pid;
}

int esperar(pid_t pid, std::chrono::milliseconds plazo) {
    auto fin = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < fin) {
        int estado = 0;
        if (::waitpid(pid, &estado, WNOHANG) == pid) return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128;
        std::this_thread::sleep_for(20ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

class Selector : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIERE_XVFB(xvfb);
        if (::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "sin xdotool";
        programa = (std::filesystem::path(BRINVEL_EJECUTABLE).parent_path() / brinvel::NOMBRE_SELECTOR).string();
        // A window of "brinvel" for the dialog to stand over.
        d = XOpenDisplay(xvfb.nombre().c_str());
        ASSERT_NE(d, nullptr);
        padre = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 400, 300, 0, 0, 0);
        XMapWindow(d, padre);
        XSync(d, False);
    }
    void TearDown() override {
        if (d) XCloseDisplay(d);
    }
    // Runs the helper, waits for its window, sends the keys, collects the answer.
    Resultado elegir(const std::vector<std::vector<std::string>>& teclas) {
        int fd = -1;
        pid_t pid = lanzar({programa, "--padre", std::to_string(padre)}, xvfb.nombre(), &fd);
        auto esperar_xdotool = [&](std::vector<std::string> args) {
            args.insert(args.begin(), "xdotool");
            return esperar(lanzar(args, xvfb.nombre(), nullptr), 30s);
        };
        EXPECT_EQ(esperar_xdotool(
                      {"search", "--sync", "--onlyvisible", "--class", "brinvel-selector", "windowfocus", "--sync"}),
                  0);
        for (const auto& t : teclas) EXPECT_EQ(esperar_xdotool(t), 0);
        // The location bar's completion may take the first Return: while the
        // dialog stays open, the last key goes again, a few times at most.
        Resultado r;
        char b[4096];
        auto fin = std::chrono::steady_clock::now() + 60s;
        auto otra = std::chrono::steady_clock::now() + 2s;
        int repetidas = 0;
        while (std::chrono::steady_clock::now() < fin) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) {
                if (std::chrono::steady_clock::now() > otra && repetidas < 5) {
                    esperar_xdotool(teclas.back());
                    ++repetidas;
                    otra = std::chrono::steady_clock::now() + 2s;
                }
                continue;
            }
            ssize_t n = ::read(fd, b, sizeof b);
            if (n <= 0) break;
            r.salida.append(b, static_cast<size_t>(n));
        }
        ::close(fd);
        r.estado = esperar(pid, 30s);
        return r;
    }

    prueba::ServidorX xvfb{"1280x800x24"};
    prueba::EntornoAislado entorno;
    std::string programa;
    Display* d = nullptr;
    Window padre = 0;
};

TEST_F(Selector, DevuelveLaRutaElegida) {
    auto ruta = entorno.raiz() / "respaldo-caja.zip";
    std::ofstream(ruta) << "zip";
    auto r = elegir({{"key", "--delay", "100", "ctrl+l"},
                     {"type", "--delay", "20", ruta.string()},
                     {"key", "--delay", "300", "Return"}});
    EXPECT_EQ(r.estado, 0);
    EXPECT_EQ(r.salida, ruta.string() + std::string(1, '\0'));
}

TEST_F(Selector, EscapeCancela) {
    auto r = elegir({{"key", "--delay", "100", "Escape"}});
    EXPECT_EQ(r.estado, 1);
    EXPECT_TRUE(r.salida.empty());
}

}  // namespace
