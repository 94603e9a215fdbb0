// The window's modes: the command sequences sent to the window shell when a
// technician session starts and ends, the compact helped-side window, the
// minimised start and the home height.
#include "ui/modo_ventana.hpp"

#include "dobles/ui_ventana_falsa.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brinvel {
namespace {

using ::testing::ElementsAre;
using L = std::vector<std::string>;

TEST(ModoVentana, SesionDeTecnicoEntraYSaleConSusOrdenes) {
    prueba::VentanaFalsa v;
    ModoVentana m;
    auto c = aplicar_modos(m, true, false, v);
    EXPECT_TRUE(c.entro_tecnico);
    EXPECT_THAT(v.tomar(), ElementsAre("redimensionable", "botones CNX", "minimo 800x500", "maximizar"));
    // While connected nothing more is sent.
    aplicar_modos(m, true, false, v);
    EXPECT_TRUE(v.tomar().empty());

    c = aplicar_modos(m, false, false, v);
    EXPECT_TRUE(c.salio_tecnico);
    EXPECT_TRUE(c.repintar);
    // The countdown's first step runs in the same frame (count 89: nothing to undo).
    EXPECT_THAT(v.tomar(), ElementsAre("sin_pantalla_completa", "desmaximizar", "minimo 0x0", "tamano 880x500", "fija",
                                       "botones CN-"));
    EXPECT_EQ(m.cuenta_restaurar, 89u);
}

TEST(ModoVentana, LaCuentaDeRestaurarSaleDePantallaCompletaLuegoDeMaximizadaYRepiteFija) {
    prueba::VentanaFalsa v;
    ModoVentana m;
    m.tecnico = true;
    v.reportado.pantalla_completa = true;
    v.reportado.maximizada = true;
    aplicar_modos(m, false, false, v);
    EXPECT_EQ(v.tomar().back(), "sin_pantalla_completa");

    v.reportado.pantalla_completa = false;
    aplicar_modos(m, false, false, v);
    EXPECT_THAT(v.tomar(), ElementsAre("desmaximizar"));

    v.reportado.maximizada = false;
    L vistos;
    int repintados = 0;
    while (m.cuenta_restaurar > 0) {
        uint32_t antes = m.cuenta_restaurar;
        if (aplicar_modos(m, false, false, v).repintar) ++repintados;
        for (auto& o : v.tomar()) vistos.push_back(std::to_string(antes - 1) + " " + o);
    }
    EXPECT_EQ(repintados, 88);
    EXPECT_THAT(vistos, ElementsAre("75 fija", "60 fija", "45 fija", "30 fija", "15 fija", "0 fija"));
    EXPECT_FALSE(aplicar_modos(m, false, false, v).repintar);
}

TEST(ModoVentana, EquipoAyudadoPasaAVentanaCompactaYVuelve) {
    struct Caso {
        const char* nombre;
        std::optional<ImVec2> monitor;
        std::optional<ImVec2> posicion;
        L al_entrar;
        L al_salir;
    };
    const Caso casos[] = {
        {"monitor 1440x900",
         ImVec2(1440, 900),
         ImVec2(100, 50),
         {"desminimizar", "enfocar", "tamano 360x460", "encima", "posicion 1056x360"},
         {"nivel_normal", "tamano 880x500", "posicion 100x50"}},
        {"monitor angosto: posición en 0",
         ImVec2(300, 500),
         ImVec2(7, 8),
         {"desminimizar", "enfocar", "tamano 360x460", "encima", "posicion 0x0"},
         {"nivel_normal", "tamano 880x500", "posicion 7x8"}},
        {"sin monitor ni posición conocidos",
         std::nullopt,
         std::nullopt,
         {"desminimizar", "enfocar", "tamano 360x460", "encima"},
         {"nivel_normal", "tamano 880x500"}},
    };
    for (const auto& caso : casos) {
        prueba::VentanaFalsa v;
        v.reportado.tamano_monitor = caso.monitor;
        v.reportado.posicion_exterior = caso.posicion;
        ModoVentana m;
        aplicar_modos(m, false, true, v);
        EXPECT_EQ(v.tomar(), caso.al_entrar) << caso.nombre;
        aplicar_modos(m, false, true, v);
        EXPECT_TRUE(v.tomar().empty()) << caso.nombre;
        aplicar_modos(m, false, false, v);
        EXPECT_EQ(v.tomar(), caso.al_salir) << caso.nombre;
        aplicar_modos(m, false, false, v);
        EXPECT_TRUE(v.tomar().empty()) << caso.nombre;
    }
}

TEST(ModoVentana, LaVentanaCompactaSeDeshaceTambienAlEntrarEnModoTecnico) {
    prueba::VentanaFalsa v;
    v.reportado.posicion_exterior = ImVec2(5, 6);
    ModoVentana m;
    aplicar_modos(m, false, true, v);
    v.tomar();
    aplicar_modos(m, true, true, v);
    EXPECT_THAT(v.tomar(), ElementsAre("redimensionable", "botones CNX", "minimo 800x500", "maximizar", "nivel_normal",
                                       "tamano 880x500", "posicion 5x6"));
}

TEST(ModoVentana, AlIniciarQuedaMinimizadaCincoCuadros) {
    prueba::VentanaFalsa v;
    ModoVentana m;
    m.cuenta_minimizar = CUADROS_MINIMIZADA;
    int veces = 0;
    for (int i = 0; i < 8; ++i) veces += paso_minimizar(m, v) ? 1 : 0;
    EXPECT_EQ(veces, 5);
    EXPECT_EQ(v.tomar(), L(5, "minimizar"));
}

TEST(ModoVentana, LaAtencionSePideUnaVezPorSolicitud) {
    prueba::VentanaFalsa v;
    ModoVentana m;
    pedir_atencion_una_vez(m, v);
    pedir_atencion_una_vez(m, v);
    EXPECT_THAT(v.tomar(), ElementsAre("desminimizar", "enfocar", "atencion"));
    m.atencion_pedida = false;
    pedir_atencion_una_vez(m, v);
    EXPECT_EQ(v.tomar().size(), 3u);
}

TEST(AltoInicio, LaVentanaTomaElAltoDeSuPagina) {
    struct Caso {
        float contenido, visible, ventana;
        std::optional<ImVec2> monitor;
        std::optional<float> esperado;
    };
    const Caso casos[] = {
        {200, 400, 500, std::nullopt, 360.0f},           // short page: at least 360
        {2000, 400, 500, ImVec2(1440, 1000), 920.0f},    // long page: monitor height less 80
        {2000, 400, 500, std::nullopt, 900.0f},          // unknown monitor: at most 900
        {2000, 400, 500, ImVec2(800, 400), 360.0f},      // tiny monitor: never below 360
        {450.2f, 400, 500, std::nullopt, 551.0f},        // rounded up
        {400.5f, 400, 500, std::nullopt, std::nullopt},  // within a point: nothing sent
        {402, 400, 500, std::nullopt, 502.0f},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(alto_para_inicio(c.contenido, c.visible, c.ventana, c.monitor), c.esperado)
            << c.contenido << " " << c.ventana;
    }
}

}  // namespace
}  // namespace brinvel
