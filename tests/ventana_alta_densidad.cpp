// A desktop at 200 % (Xft.dpi 192 in the X resources): sizes are points and
// the window, its text and its input are twice as many pixels; at 96 dpi
// nothing changes.
#include "apoyo/entorno.hpp"
#include "apoyo/esperar.hpp"
#include "apoyo/imagen_png.hpp"
#include "apoyo/servidor_x.hpp"
#include "apoyo/ventana_x.hpp"
#include "ventana/concha.hpp"

#include <GLFW/glfw3.h>
#include <X11/Xatom.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <climits>
#include <mutex>
#include <thread>

extern char** environ;

using namespace brinvel;
using namespace std::chrono_literals;

namespace {

const std::string TITULO = "prueba de escala";

// The desktop's dpi as the X resources say it (read by programs at start).
void fijar_dpi(int dpi) {
    prueba::X11 x;
    ASSERT_NE(x.d(), nullptr);
    const std::string recursos = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
    XChangeProperty(x.d(), DefaultRootWindow(x.d()), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(recursos.data()), static_cast<int>(recursos.size()));
    XSync(x.d(), False);
}

// What the window shell hands the application, seen from the test's thread.
struct Visto {
    std::mutex m;
    ImVec2 pantalla{0, 0};
    std::optional<ImVec2> raton;  // the toolkit's pointer during a press
    std::optional<ImVec2> boton;  // the press as an input event
    std::atomic<bool> listo{false}, terminar{false};
    std::shared_ptr<ContextoUi> ui;
};

class AppEscala final : public AplicacionVentana {
public:
    AppEscala(ContextoCreacion& cc, Visto& v) : v_(cc.ventana), comandos_(cc.comandos), visto_(v) {
        visto_.ui = cc.ui;
        visto_.listo = true;
    }
    void update() override {
        if (visto_.terminar) glfwSetWindowShouldClose(v_, GLFW_TRUE);
        const ImGuiIO& io = ImGui::GetIO();
        std::lock_guard l(visto_.m);
        visto_.pantalla = io.DisplaySize;
        if (io.MouseDown[0]) visto_.raton = io.MousePos;
        for (const EventoEntrada& e : comandos_->eventos())
            if (e.tipo == EventoEntrada::Tipo::Boton && e.pulsado) visto_.boton = e.posicion;
        // A 30-point square at (40, 40).
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), io.DisplaySize, IM_COL32(0x80, 0x80, 0x80, 255));
        ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(40, 40), ImVec2(70, 70), IM_COL32(255, 0, 0, 255));
    }
    void on_exit() override {}

private:
    GLFWwindow* v_;
    ComandosVentana* comandos_;
    Visto& visto_;
};

struct Medida {
    int ancho = 0, alto = 0;             // the window in pixels
    ImVec2 pantalla;                     // the toolkit's display in points
    int cuadro_x0 = -1, cuadro_x1 = -1;  // the red square's columns on row 55 points down
    std::optional<ImVec2> raton, boton;  // a click at pixel (200, 120)
};

// Opens a 500 x 300 point window, clicks pixel (200, 120) and measures.
Medida medir_ventana() {
    Visto visto;
    Medida r;
    std::thread t([&] {
        prueba::X11 x;
        auto w = x.buscar(TITULO, 30s);
        EXPECT_TRUE(w) << "la ventana no apareció";
        if (w && prueba::esperar([&] { return visto.listo.load(); })) {
            prueba::ImagenX i;
            EXPECT_TRUE(prueba::esperar(
                [&] {
                    i = x.imagen(*w);
                    return !i.vacia() && i.ancho >= 500 && i.en(i.ancho / 2, i.alto / 2) == 0x808080u;
                },
                20s));
            r.ancho = i.ancho;
            r.alto = i.alto;
            const int fila = static_cast<int>(55 * static_cast<float>(i.ancho) / 500.0f);
            for (int c = 0; c < i.ancho; ++c)
                if (i.en(c, fila) == 0xff0000u) {
                    if (r.cuadro_x0 < 0) r.cuadro_x0 = c;
                    r.cuadro_x1 = c;
                }
            const std::string id = std::to_string(*w);
            auto xdotool = [&](std::vector<std::string> a) {
                std::vector<char*> argv;
                a.insert(a.begin(), "xdotool");
                for (auto& s : a) argv.push_back(s.data());
                argv.push_back(nullptr);
                pid_t pid = -1;
                if (::posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) == 0)
                    ::waitpid(pid, nullptr, 0);
            };
            xdotool({"mousemove", "--window", id, "200", "120"});
            xdotool({"mousemove", "--window", id, "200", "120", "mousedown", "1"});
            EXPECT_TRUE(prueba::esperar(
                [&] {
                    visto.ui->pedir_repintado();
                    std::lock_guard l(visto.m);
                    return visto.raton && visto.boton;
                },
                20s));
            xdotool({"mouseup", "1"});
            std::lock_guard l(visto.m);
            r.pantalla = visto.pantalla;
            r.raton = visto.raton;
            r.boton = visto.boton;
        }
        visto.terminar = true;
        if (visto.listo) visto.ui->pedir_repintado();
    });
    AjustesVentana a;
    a.nombre_aplicacion = "prueba";
    a.titulo = TITULO;
    a.ancho = 500;
    a.alto = 300;
    auto resultado = correr_ventana(a, [&](ContextoCreacion& cc) { return std::make_unique<AppEscala>(cc, visto); });
    t.join();
    EXPECT_TRUE(resultado) << (resultado ? "" : resultado.error().mostrar());
    return r;
}

class AltaDensidad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!prueba::en_path("openbox") || !prueba::en_path("xdotool"))
            GTEST_SKIP() << "falta openbox o xdotool (scripts/preparar.sh los instala)";
        REQUIERE_XVFB(xvfb_);
        ASSERT_TRUE(xvfb_.iniciar_gestor());
    }
    prueba::ServidorX xvfb_{"3840x2160x24"};
};

// The window, its drawing and its pointer: points times the scale.
TEST_F(AltaDensidad, LaVentanaSuDibujoYElPunteroVanEnPuntos) {
    for (int dpi : {96, 192}) {
        SCOPED_TRACE(std::to_string(dpi) + " dpi");
        fijar_dpi(dpi);
        const int k = dpi / 96;
        Medida m = medir_ventana();
        EXPECT_EQ(m.ancho, 500 * k);
        EXPECT_EQ(m.alto, 300 * k);
        EXPECT_EQ(m.pantalla.x, 500.0f);
        EXPECT_EQ(m.pantalla.y, 300.0f);
        EXPECT_EQ(m.cuadro_x0, 40 * k);
        EXPECT_EQ(m.cuadro_x1, 70 * k - 1);
        // Pixel (200, 120) is the point (200, 120) / k, for the toolkit and
        // for the remote view's input events alike: a click lands where the
        // picture under it is drawn.
        ASSERT_TRUE(m.raton && m.boton);
        EXPECT_EQ(m.raton->x, 200.0f / k);
        EXPECT_EQ(m.raton->y, 120.0f / k);
        EXPECT_EQ(m.boton->x, 200.0f / k);
        EXPECT_EQ(m.boton->y, 120.0f / k);
    }
}

using Imagen = prueba::ImagenPng;

// The home page photographed by the program in screenshot mode.
std::optional<Imagen> foto_inicio(const prueba::EntornoAislado& entorno, const std::string& nombre) {
    const auto ruta = entorno.raiz() / nombre;
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) variables.emplace_back(*e);
    for (std::string v :
         {"HOME=" + (entorno.raiz() / "casa").string(), "XDG_DATA_HOME=" + (entorno.raiz() / "datos").string(),
          "XDG_CONFIG_HOME=" + (entorno.raiz() / "config").string(), "BRINVEL_CAPTURA=" + ruta.string()})
        variables.push_back(v);
    std::vector<char*> envp;
    for (auto& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string programa = BRINVEL_EJECUTABLE;
    char* argv[] = {programa.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, programa.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return std::nullopt;
    int estado = 0;
    bool terminado = prueba::esperar([&] { return ::waitpid(pid, &estado, WNOHANG) == pid; }, 60s);
    if (!terminado) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &estado, 0);
        return std::nullopt;
    }
    return prueba::leer_png(ruta);
}

// The rows of dark text in the header's left part ("Brinvel").
std::pair<int, int> filas_del_nombre(const Imagen& i, int k) {
    int y0 = INT_MAX, y1 = -1;
    for (int y = 0; y < 58 * k; ++y)
        for (int x = 56 * k; x < 160 * k; ++x) {
            const uint32_t p = i.en(x, y);
            if (((p >> 16) & 0xff) < 0x40 && ((p >> 8) & 0xff) < 0x40 && (p & 0xff) < 0x40) {
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
        }
    return {y0, y1};
}

// The home window at 200 %: 1760 pixels wide, its name twice as tall.
TEST_F(AltaDensidad, ElInicioAlDoble) {
    prueba::EntornoAislado entorno;
    fijar_dpi(96);
    auto uno = foto_inicio(entorno, "inicio-1.png");
    fijar_dpi(192);
    auto dos = foto_inicio(entorno, "inicio-2.png");
    ASSERT_TRUE(uno && dos);
    EXPECT_EQ(uno->ancho, 880);
    EXPECT_EQ(dos->ancho, 1760);
    EXPECT_EQ(dos->alto, 2 * uno->alto);
    auto [a0, a1] = filas_del_nombre(*uno, 1);
    auto [b0, b1] = filas_del_nombre(*dos, 2);
    ASSERT_GE(a1, a0);
    ASSERT_GE(b1, b0);
    const int alto1 = a1 - a0 + 1, alto2 = b1 - b0 + 1;
    EXPECT_NEAR(alto2, 2 * alto1, 2) << alto1 << " y " << alto2 << " píxeles";
    // Header and cards at the same places, in points.
    EXPECT_EQ(dos->en(600, 8), uno->en(300, 4));
    EXPECT_EQ(dos->en(2 * (24 + 8), 2 * (58 + 8 + 110)), 0x030604u);
}

}  // namespace
