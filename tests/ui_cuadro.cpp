// Whole frames of the application drawn headless (no renderer): what one
// App::update sends to the window shell and changes, for a technician
// session, a helped-side session and the home page.
#include "dobles/contexto_falso.hpp"
#include "ui/actualizar.hpp"

#include "apoyo/app_sin_ventana.hpp"
#include "apoyo/nodo_apoyo.hpp"
#include "dobles/nodo_falso.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace brinvel {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::IsSupersetOf;

using prueba::ContextoFalso;

class CuadroTest : public ::testing::Test, protected prueba::AppSinVentana {};

TEST_F(CuadroTest, SesionDeTecnicoSeRegistraYAlTerminarOfreceNombrarla) {
    Runtime rt{2};
    auto red = nodo::RedFalsa::crear(rt.ejecutor());
    auto yo = red->nodo(nodo::prueba::secreto_nuevo(), {nodo::prueba::ALPN});
    auto otro = red->nodo(nodo::prueba::secreto_nuevo(), {nodo::prueba::ALPN});
    auto par = nodo::prueba::correr(rt.ejecutor(), nodo::prueba::conectar(*yo, *otro));
    ASSERT_TRUE(par.a);

    ventana.reportado.tamano_interior = ImVec2(880, 500);
    modificar(app->compartido, [&](Estado& e) {
        Sesion s;
        s.conexion = par.a;
        s.nombre = "CAJA-01";
        s.motivo_relevo = "UDP bloqueado en la red del otro equipo.";
        e.sesiones.sesion_saliente = std::move(s);
        e.sesiones.fase = FaseConexion::Conectada{};
    });
    cuadro();
    EXPECT_THAT(ventana.tomar(), IsSupersetOf({"redimensionable", "botones CNX", "minimo 800x500", "maximizar"}));
    ASSERT_EQ(app->ajustes.historial.size(), 1u);
    const Conexion& c = app->ajustes.historial[0];
    EXPECT_EQ(c.equipo, "CAJA-01");
    EXPECT_EQ(c.codigo.size(), 15u);
    EXPECT_EQ(app->historial.id_sesion, c.id);
    cuadro();  // still the same session: recorded once
    EXPECT_EQ(app->ajustes.historial[0].veces, 1u);

    modificar(app->compartido, [](Estado& e) {
        e.sesiones.sesion_saliente.reset();
        e.sesiones.fase = FaseConexion::Inactiva{};
    });
    cuadro();
    EXPECT_THAT(ventana.tomar(), IsSupersetOf({"sin_pantalla_completa", "desmaximizar", "tamano 880x500", "fija"}));
    ASSERT_TRUE(app->historial.nombrar.has_value());
    EXPECT_EQ(app->historial.nombrar->second, "CAJA-01");
}

TEST_F(CuadroTest, UnaSesionEntranteSinSolicitudTambienMuestraLaVentana) {
    ventana.reportado.tamano_interior = ImVec2(880, 500);
    ventana.reportado.minimizada = true;
    ventana.reportado.tamano_monitor = ImVec2(1440, 900);
    modificar(app->compartido, [](Estado& e) {
        Sesion s;
        s.nombre = "Ana";
        s.recordado = true;  // a remembered technician: no request was shown
        e.sesiones.sesion_entrante = std::move(s);
    });
    cuadro();
    auto ordenes = ventana.tomar();
    EXPECT_THAT(ordenes, IsSupersetOf({"desminimizar", "enfocar", "tamano 360x460", "encima", "posicion 1056x360"}));
    // The home height rule does not run in the compact layout.
    EXPECT_EQ(std::count_if(ordenes.begin(), ordenes.end(), [](const std::string& o) { return o == "tamano 360x460"; }),
              1);
}

TEST_F(CuadroTest, LaPaginaDeInicioAjustaElAltoDeLaVentana) {
    ventana.reportado.tamano_interior = ImVec2(880, 500);
    ventana.reportado.tamano_monitor = ImVec2(1440, 900);
    cuadro();
    cuadro();
    auto ordenes = ventana.tomar();
    auto it = std::find_if(ordenes.begin(), ordenes.end(),
                           [](const std::string& o) { return o.rfind("tamano 880x", 0) == 0; });
    ASSERT_NE(it, ordenes.end());
    int alto = std::stoi(it->substr(11));
    EXPECT_GE(alto, 360);
    EXPECT_LE(alto, 820);
    // At that height nothing more is asked.
    ventana.reportado.tamano_interior = ImVec2(880, static_cast<float>(alto));
    cuadro();
    cuadro();
    for (const auto& o : ventana.tomar()) EXPECT_NE(o.rfind("tamano", 0), 0u) << o;
}

// A still home page wakes the window only when its grid changes (squares
// every 0.9 s, the outlined one every 1/1.6 s), and so never later than
// 1/1.6 s: what changes with time alone is still drawn soon enough.
TEST_F(CuadroTest, LaPaginaDeInicioQuietaDespiertaSoloCuandoCambiaLaCuadricula) {
    ventana.reportado.tamano_interior = ImVec2(880, 500);
    modificar(app->compartido, [](Estado& e) {
        e.equipo.codigo = "ybndrfg8ejkm";
        e.equipo.direccion = "ybndrfg8ejkmcpqxot1uwisza345h769ybndrfg8ejkmcpqxot1uw";
        e.equipo.en_directorio = EnDirectorio::Activo;
    });
    for (float paso : {0.05f, 0.3f, 0.26f, 0.3f, 0.5f, 0.1f, 0.7f}) {
        cuadro(paso);
        const double t = ImGui::GetTime();
        auto hasta = [t](double periodo) { return (std::floor(t / periodo) + 1.0) * periodo - t; };
        const double cambio = std::min(hasta(0.9), hasta(1.0 / 1.6));
        const auto esperas = ui->tomar_esperas();
        ASSERT_FALSE(esperas.empty()) << t;
        const auto primera = *std::min_element(esperas.begin(), esperas.end());
        EXPECT_GE(primera.count(), std::floor(cambio * 1000.0)) << t;
        EXPECT_LE(primera.count(), 626) << t;
    }
}

// A request arriving over the home page draws with the sizes baked at start:
// a size added then would rebuild the whole font atlas (and its texture)
// before the person could see the request.
TEST_F(CuadroTest, LaSolicitudNoRehaceLasFuentes) {
    ventana.reportado.tamano_interior = ImVec2(880, 500);
    cuadro();
    app->antes_del_cuadro();
    ASSERT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    modificar(app->compartido, [](Estado& e) {
        Solicitud s;
        s.tecnico = "Técnica de Prueba";
        s.codigo = "ybn-drf-g8e-jkm";
        s.creada = std::chrono::steady_clock::now();
        e.sesiones.solicitud = std::move(s);
    });
    // With the terminal note and without it, the remember box on and off.
    for (const CasillasSolicitud casillas : {CasillasSolicitud{}, CasillasSolicitud{false, false, false, true}}) {
        app->casillas_solicitud = casillas;
        for (int i = 0; i < 2; ++i) {
            cuadro();
            app->antes_del_cuadro();
            ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
            EXPECT_TRUE(atlas.IsBuilt()) << "cuadro " << i << ", recordar " << casillas.recordar;
            if (!atlas.IsBuilt()) atlas.Build();  // as the window shell would, to go on
        }
    }
}

TEST_F(CuadroTest, LosAvisosViejosSeQuitanAlDibujar) {
    ventana.reportado.tamano_interior = ImVec2(880, 500);
    auto ahora = std::chrono::steady_clock::now();
    modificar(app->compartido, [&](Estado& e) {
        e.avisos.push_back({"viejo", ahora - 4200ms, false});
        e.avisos.push_back({"nuevo", ahora - 500ms, true});
    });
    cuadro();
    auto textos = con_estado(app->compartido, [](Estado& e) {
        std::vector<std::string> v;
        for (const auto& a : e.avisos) v.push_back(a.texto);
        return v;
    });
    EXPECT_EQ(textos, std::vector<std::string>{"nuevo"});
}

}  // namespace
}  // namespace brinvel
