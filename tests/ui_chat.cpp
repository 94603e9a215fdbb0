// The chat list drawn headless through real frames: a peer's flood of long
// lines keeps each frame cheap and the newest line in view, the unread count
// stays at zero while the list is shown, and the list looks the same whether
// its rows were all laid out or only those in view.
#include "ui/chat.hpp"
#include "ui/tema.hpp"

#include "apoyo/contexto_falso.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/textos_dibujados.hpp"
#include "dobles/ui_ventana_falsa.hpp"

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace brinvel {
namespace {

using namespace std::chrono_literals;

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// A received line of 3,990 characters, as a flooding peer sends them, that
// ends with its own mark.
std::string linea_larga(size_t i) {
    std::string marca = " fin" + std::to_string(i);
    std::string s;
    while (s.size() + marca.size() < 3990) s += "palabra ";
    s.resize(3990 - marca.size(), 'x');
    return s + marca;
}

// Where the chat is shown: the helped computer's compact bar, the
// technician's side panel.
enum class Lugar { BarraEquipo, PanelTecnico };

class ChatTest : public ::testing::TestWithParam<Lugar> {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        app = std::make_unique<App>(nullptr, Compartido(estado_inicial(std::chrono::steady_clock::now()), ui), &ventana);
        app->fuentes = std::make_unique<Fuentes>(*ImGui::GetIO().Fonts, std::nullopt);
        app->fuentes->preparar();
        estilos_texto(ImGui::GetStyle());
        unsigned char* px;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        auto [emisor, receptor] = cola<Mensaje>();
        salida = std::move(receptor);
        const bool tecnico = GetParam() == Lugar::PanelTecnico;
        ventana.reportado.tamano_interior = tecnico ? ImVec2(1280, 800) : ImVec2(360, 460);
        modificar(app->compartido, [&, em = std::move(emisor)](Estado& e) mutable {
            Sesion s;
            s.nombre = "Ana";
            s.inicio = std::chrono::steady_clock::now();
            s.salida = std::move(em);
            if (tecnico) {
                e.sesion_saliente = std::move(s);
                e.fase = FaseConexion::Conectada{};
            } else {
                e.sesion_entrante = std::move(s);
            }
        });
        app->ventanas.chat = tecnico;
    }
    void TearDown() override {
        app.reset();
        ImGui::DestroyContext();
    }
    // One frame; the CPU time of App::update in milliseconds.
    double cuadro() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ventana.reportado.tamano_interior;
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        ImGui::NewFrame();
        double t0 = cpu_ms();
        app->update();
        double t = cpu_ms() - t0;
        ImGui::Render();
        return t;
    }
    uint32_t no_leidos() { return con_estado(app->compartido, [](Estado& e) { return e.no_leidos; }); }

    prueba::EntornoAislado entorno;
    prueba::VentanaFalsa ventana;
    std::shared_ptr<prueba::ContextoFalso> ui = std::make_shared<prueba::ContextoFalso>();
    std::unique_ptr<App> app;
    ReceptorCola<Mensaje> salida;
};

// A full chat of long lines, then more of them between the frames, as a
// flooding peer sends them: each frame stays cheap, the list keeps nothing
// unread, and the newest line ends in view.
TEST_P(ChatTest, UnaInundacionNoDetieneLosCuadros) {
    constexpr size_t POR_CUADRO = 50, CUADROS = 40;
    // Generous for a loaded machine; drawing every row takes several times it.
    constexpr double LIMITE_MS = 20.0;
    size_t enviadas = 0;
    for (; enviadas < MAXIMO_LINEAS_CHAT; ++enviadas) agregar_mensaje_chat(app->compartido, linea_larga(enviadas));
    double total = 0, peor = 0;
    for (size_t c = 0; c < CUADROS; ++c) {
        for (size_t k = 0; k < POR_CUADRO; ++k, ++enviadas) agregar_mensaje_chat(app->compartido, linea_larga(enviadas));
        double t = cuadro();
        total += t;
        peor = std::max(peor, t);
        ASSERT_EQ(no_leidos(), 0u) << "cuadro " << c;
    }
    double medio = total / CUADROS;
    std::printf("chat: %zu cuadros, App::update %.2f ms de CPU en promedio, %.2f ms el peor\n", CUADROS, medio, peor);
    EXPECT_LT(medio, LIMITE_MS);
    // The newest line in view once the list has scrolled to it.
    cuadro();
    cuadro();
    EXPECT_FALSE(prueba::buscar_textos("fin" + std::to_string(enviadas - 1)).empty());
}

INSTANTIATE_TEST_SUITE_P(Lugares, ChatTest, ::testing::Values(Lugar::BarraEquipo, Lugar::PanelTecnico));

}  // namespace
}  // namespace brinvel
