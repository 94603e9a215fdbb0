// Tables of the home screen, the own-computer card, the widgets' duration
// text and the demo scene list.
#include "piezas/widgets.hpp"
#include "plataforma/procesos.hpp"
#include "ui/demo.hpp"
#include "ui/inicio.hpp"
#include "ui/tarjeta_equipo.hpp"

#include "apoyo/entorno.hpp"
#include "dobles/abridor_falso.hpp"
#include "dobles/contexto_falso.hpp"
#include "ventana/cambio_cuadro.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <set>
#include <sstream>

namespace brinvel {
namespace {

using namespace std::chrono_literals;

TEST(Inicio, PildoraDeRed) {
    struct Caso {
        bool nodo;
        uint8_t en_linea;
        std::string_view texto;
        ImU32 color;
    };
    const Caso casos[] = {
        {false, 1, "Preparando…", color::AMBAR},   {false, 0, "Preparando…", color::AMBAR},
        {true, 2, "Preparando…", color::AMBAR},    {true, 1, "En línea", color::VERDE},
        {true, 0, "Sólo red local", color::AMBAR},
    };
    for (const auto& c : casos) {
        auto r = estado_red_visible(c.nodo, c.en_linea);
        EXPECT_EQ(r.texto, c.texto) << c.nodo << " " << int(c.en_linea);
        EXPECT_EQ(r.color, c.color) << c.nodo << " " << int(c.en_linea);
    }
}

TEST(Inicio, CuadriculaSeDesvaneceHaciaArribaYALaIzquierda) {
    ImRect r(ImVec2(0, 0), ImVec2(400, 300));
    // t = 0.7: floor(1.6 t) = 1 is odd, so no outlined square.
    auto cuadros = cuadricula(r, 0.7);
    ASSERT_FALSE(cuadros.empty());
    const float f = 390, g = 290;
    int verdes = 0;
    for (const auto& c : cuadros) {
        EXPECT_TRUE(c.relleno);
        EXPECT_FLOAT_EQ(c.max.x - c.min.x, 7.0f);
        // Only the lower right quarter-ish: right of the centre, below 42 %.
        EXPECT_GE(c.min.x, 200 - 11);
        EXPECT_GE(c.min.y, 0.42f * 300 - 11);
        EXPECT_LE(c.max.x, f + 0.01f);
        EXPECT_LE(c.max.y, g + 0.01f);
        ImU32 rgb_ = c.color & ~IM_COL32_A_MASK;
        if (rgb_ == (rgb(0x16a34a) & ~IM_COL32_A_MASK))
            ++verdes;
        else
            EXPECT_EQ(rgb_, rgb(0xffffff) & ~IM_COL32_A_MASK);
    }
    EXPECT_GT(verdes, 0);
    EXPECT_LE(verdes * 100, static_cast<int>(cuadros.size()) * 34);
    // The square at the lower right corner is the brightest white or green.
    const auto& esquina = *std::max_element(cuadros.begin(), cuadros.end(), [](const Cuadrito& a, const Cuadrito& b) {
        return a.min.x + a.min.y < b.min.x + b.min.y;
    });
    EXPECT_FLOAT_EQ(esquina.max.x, f);
    EXPECT_FLOAT_EQ(esquina.max.y, g);
}

TEST(Inicio, CuadriculaSinLugarSoloDibujaElCuadroQueParpadea) {
    ImRect chico(ImVec2(0, 0), ImVec2(20, 20));
    auto par = cuadricula(chico, 0.0);  // floor(0) is even: the outline shows
    ASSERT_EQ(par.size(), 1u);
    EXPECT_FALSE(par[0].relleno);
    EXPECT_EQ(par[0].color, color::VERDE_CLARO);
    EXPECT_FLOAT_EQ(par[0].min.x, 10 - 44);
    EXPECT_TRUE(cuadricula(chico, 0.7).empty());
    // In a big card it blinks with the same rhythm.
    ImRect r(ImVec2(0, 0), ImVec2(400, 300));
    auto contornos = [&](double t) {
        auto v = cuadricula(r, t);
        return std::count_if(v.begin(), v.end(), [](const Cuadrito& c) { return !c.relleno; });
    };
    EXPECT_EQ(contornos(0.0), 1);
    EXPECT_EQ(contornos(0.7), 0);
    EXPECT_EQ(contornos(1.3), 1);
}

// Frames of the blinking outline alone reuse the squares already made: the
// picture must be the one a grid drawn anew gives, and a new step or another
// rectangle must not reuse them.
TEST(Inicio, LaCuadriculaRepetidaEsLaMismaQueDibujadaDeNuevo) {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().Fonts->Build();
    prueba::ContextoFalso ui;
    auto foto = [&](const ImRect& r, double t) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(640, 480);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        dibujar_cuadricula(ImGui::GetForegroundDrawList(), r, t, ui);
        ImGui::Render();
        return fotografiar(*ImGui::GetDrawData());
    };
    const ImRect r(ImVec2(10, 10), ImVec2(610, 470)), otro(ImVec2(0, 0), ImVec2(300, 200));
    auto colores = [&](double t) {
        std::vector<ImU32> v;
        for (const auto& c : cuadricula(r, t)) v.push_back(c.color);
        return v;
    };
    ASSERT_NE(colores(0.8), colores(1.0));  // the step below changes the picture
    struct Caso {
        const char* que;
        double antes, ahora;  // the grid drawn at `antes`, then at `ahora`, in `r`
    };
    const Caso casos[] = {
        {"the outline goes out, the step stays", 0.1, 0.7},
        {"the outline comes back, the step stays", 0.7, 0.8},
        {"a new step", 0.8, 1.0},
        {"the same instant again", 1.0, 1.0},
    };
    for (const Caso& c : casos) {
        (void)foto(r, c.antes);
        const FotoCuadro repetida = foto(r, c.ahora);
        (void)foto(otro, c.ahora);
        const FotoCuadro nueva = foto(r, c.ahora);
        EXPECT_FALSE(area_cambiada(nueva, repetida).has_value()) << c.que;
    }
    // Another rectangle is drawn where it is.
    (void)foto(r, 0.1);
    const FotoCuadro movida = foto(otro, 0.1);
    (void)foto(r, 0.1);
    EXPECT_TRUE(area_cambiada(movida, foto(r, 0.1)).has_value());
    ImGui::DestroyContext();
}

TEST(Inicio, CadaCuadroVerdeSeApagaUnPasoDeNueve) {
    ImRect r(ImVec2(0, 0), ImVec2(600, 500));
    auto verdes = [&](double t) {
        std::set<std::pair<float, float>> s;
        for (const auto& c : cuadricula(r, t))
            if (c.relleno && (c.color & ~IM_COL32_A_MASK) == (rgb(0x16a34a) & ~IM_COL32_A_MASK))
                s.insert({c.min.x, c.min.y});
        return s;
    };
    auto todos = verdes(0.1);
    for (int paso = 1; paso < 9; ++paso) {
        auto v = verdes(paso * 0.9 + 0.1);
        todos.insert(v.begin(), v.end());
    }
    ASSERT_FALSE(todos.empty());
    for (const auto& p : todos) {
        int visibles = 0;
        for (int paso = 0; paso < 9; ++paso) visibles += verdes(paso * 0.9 + 0.1).count(p);
        EXPECT_EQ(visibles, 8);
    }
}

TEST(TarjetaEquipo, MinutosDeLaClave) {
    const std::pair<std::chrono::nanoseconds, uint64_t> casos[] = {
        {600s, 10}, {599900ms, 10}, {61s, 2}, {60s, 1}, {59s, 1}, {0s, 1}, {500ms, 1},
    };
    for (const auto& [restante, minutos] : casos) EXPECT_EQ(minutos_clave(restante), minutos) << restante.count();
}

TEST(TarjetaEquipo, RecienCopiadoDuraSegundoYMedioYSoloParaSuMarca) {
    Instante t0 = std::chrono::steady_clock::now();
    std::optional<Copiado> c = Copiado{"codigo", t0};
    EXPECT_TRUE(recien_copiado(c, "codigo", t0 + 1499ms));
    EXPECT_FALSE(recien_copiado(c, "codigo", t0 + 1500ms));
    EXPECT_FALSE(recien_copiado(c, "id", t0));
    // Copying the address ends the code's copied look at once.
    c = Copiado{"id", t0 + 200ms};
    EXPECT_FALSE(recien_copiado(c, "codigo", t0 + 300ms));
    EXPECT_TRUE(recien_copiado(c, "id", t0 + 300ms));
    EXPECT_FALSE(recien_copiado(std::nullopt, "id", t0));
}

TEST(TarjetaEquipo, FilaDelDirectorio) {
    EXPECT_EQ(fila_directorio(EnDirectorio::Activando).palabra, "activando…");
    EXPECT_EQ(fila_directorio(EnDirectorio::Activando).color, color::BLANCO_60);
    EXPECT_EQ(fila_directorio(EnDirectorio::Activo).palabra, "activo");
    EXPECT_EQ(fila_directorio(static_cast<EnDirectorio>(7)).palabra, "activo");
    EXPECT_EQ(fila_directorio(EnDirectorio::Activo).color, color::VERDE_CLARO);
    EXPECT_EQ(fila_directorio(EnDirectorio::NoDisponible).palabra, "no disponible ahora");
    EXPECT_EQ(fila_directorio(EnDirectorio::NoDisponible).color, color::AMARILLO);
    EXPECT_NE(fila_directorio(EnDirectorio::NoDisponible).ayuda.find("dirección completa"), std::string_view::npos);
}

TEST(Widgets, DuracionHms) {
    const std::pair<uint64_t, const char*> casos[] = {
        {0, "00:00:00"}, {59, "00:00:59"}, {754, "00:12:34"}, {3600, "01:00:00"}, {360000, "100:00:00"},
    };
    for (const auto& [s, texto] : casos) EXPECT_EQ(duracion_hms(s), texto);
}

TEST(Demo, EscenasPedidas) {
    auto con = [](auto f) {
        EscenasDemo e;
        f(e);
        return e;
    };
    const std::pair<const char*, EscenasDemo> casos[] = {
        {"", {}},
        {"historial", con([](EscenasDemo& e) { e.historial = e.recientes = true; })},
        {"historial;sesion", con([](EscenasDemo& e) { e.historial = e.recientes = e.sesion = true; })},
        {"nombrar", con([](EscenasDemo& e) { e.nombrar = e.recientes = true; })},
        {"ia,terminal", con([](EscenasDemo& e) { e.ia = e.terminal = true; })},
        {"terminal,ia", con([](EscenasDemo& e) { e.ia = e.terminal = true; })},
        {"ia ,terminal", con([](EscenasDemo& e) { e.terminal = true; })},
        {"media", {}},
        {"ajustes,ayuda,accesos,solicitud,archivos,recientes",
         con([](EscenasDemo& e) { e.ajustes = e.ayuda = e.accesos = e.solicitud = e.archivos = e.recientes = true; })},
        {"desconocida", {}},
    };
    for (const auto& [lista, esperado] : casos) EXPECT_EQ(escenas_demo(lista), esperado) << lista;
}

// Children of this process that have not been collected (zombies included).
std::vector<std::string> hijos() {
    std::vector<std::string> r;
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream f(t.path() / "children");
        std::string pid;
        while (f >> pid) r.push_back(pid);
    }
    return r;
}

template <class F>
bool esperar_que(F&& condicion) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The footer's opener finds the system opener through PATH, hands it the
// address as one argument whatever it holds, and leaves no zombie behind.
TEST(Inicio, AbrirConElSistema) {
    prueba::EntornoAislado entorno;
    prueba::AbridorFalso abridor(entorno.raiz());
    entorno.fijar("PATH", abridor.carpeta().string() + ":/usr/bin:/bin");

    const std::vector<std::string> direcciones = {
        std::string(direccion_web()),
        "/tmp/Mis archivos/recibido (1).txt",
        "https://ejemplo.test/a b?c='d'&e=\"f\"; rm -rf /tmp/x",
        "$(touch /tmp/nunca); `id` | cat > /tmp/nunca",
    };
    std::vector<std::string> esperado;
    for (int i = 0; i < 5; ++i)
        for (const auto& d : direcciones) {
            ASSERT_TRUE(abrir_con_sistema(d)) << d;
            esperado.push_back(d);
        }
    ASSERT_TRUE(esperar_que([&] { return abridor.recibidos().size() >= esperado.size(); }));
    auto leidas = abridor.recibidos();
    std::sort(leidas.begin(), leidas.end());
    std::sort(esperado.begin(), esperado.end());
    EXPECT_EQ(leidas, esperado);
    EXPECT_TRUE(esperar_que([] { return hijos().empty(); })) << hijos().size() << " hijos sin recoger";

    // Without an opener on PATH the caller hears of it.
    entorno.fijar("PATH", (entorno.raiz() / "vacio").string());
    auto r = abrir_con_sistema("https://ejemplo.test");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().mostrar().find("no se pudo iniciar xdg-open"), std::string::npos) << r.error().mostrar();
}

}  // namespace
}  // namespace brinvel
