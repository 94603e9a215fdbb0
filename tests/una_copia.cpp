// A second start of the program under the same data folder leaves the first
// one alone: it brings the first window forward (or, at login, nothing) and
// ends, while the first keeps its key and its relay connection.
#include "apoyo/prueba_dos_programas.hpp"
#include "apoyo/sesion_abierta.hpp"

#include "main/una_copia.hpp"

using namespace prueba;
using namespace std::chrono_literals;

namespace {

// The second copy ends this soon.
constexpr auto PLAZO_SEGUNDA = 2s;

class UnaCopia : public PruebaDosProgramas {
protected:
    // Starts another copy with the helped side's environment; its exit
    // status, -1 when it had not ended within PLAZO_SEGUNDA.
    int segunda_copia(const std::vector<std::string>& argumentos) {
        const auto& l = rig.ayudado;
        std::vector<std::string> orden = {BRINVEL_EJECUTABLE};
        orden.insert(orden.end(), argumentos.begin(), argumentos.end());
        Proceso p = lanzar_orden(orden,
                                 {{"DISPLAY", l.pantalla()},
                                  {"HOME", l.casa.string()},
                                  {"XDG_DATA_HOME", (l.casa / "datos").string()},
                                  {"XDG_CONFIG_HOME", (l.casa / "config").string()},
                                  {"BRINVEL_RELEVO", rig.url_relevo},
                                  {"BRINVEL_CA_EXTRA", rig.ca},
                                  {"BRINVEL_CAPTURA", std::nullopt}},
                                 (rig.carpeta / "segunda.log").string());
        return esperar_fin(p.pid, PLAZO_SEGUNDA);
    }
};

bool minimizada(Display* d, Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state != IsViewable;
}

TEST_F(UnaCopia, LaSegundaMuestraLaPrimeraYTermina) {
    X11 xa(rig.ayudado.pantalla()), xt(rig.tecnico.pantalla());
    auto wa = xa.buscar(TITULO_PROGRAMA, 30s);
    ASSERT_TRUE(wa);
    std::string antes;
    ASSERT_EQ(clave_en_pantalla(xa, *wa, antes), "");

    // At login the second copy ends silently: the window stays minimised.
    ASSERT_EQ(ejecutar_en(rig.ayudado.pantalla(), {"xdotool", "windowminimize", "--sync", std::to_string(*wa)}), 0);
    EXPECT_EQ(segunda_copia({"--al-iniciar"}), 0) << leer(rig.carpeta / "segunda.log");
    EXPECT_TRUE(minimizada(xa.d(), *wa));

    // Started by hand, it brings the first window back.
    EXPECT_EQ(segunda_copia({}), 0) << leer(rig.carpeta / "segunda.log");
    EXPECT_TRUE(esperar([&] { return !minimizada(xa.d(), *wa); }, 10s));

    // The first copy kept its key and its place at the relay: a technician
    // reaching it with that key opens a session.
    std::string despues;
    ASSERT_EQ(clave_en_pantalla(xa, *wa, despues), "");
    EXPECT_EQ(despues, antes);
    SesionAbierta s;
    EXPECT_EQ(abrir_sesion(rig, xt, xa, s), "");
}

TEST(UnaCopiaRuta, EnLaCarpetaDelUsuarioOSinoEnLaDeDatos) {
    const auto carpeta = std::filesystem::path("/home/ana/.local/share/brinvel");
    auto propia = carpeta_temporal_nueva("brinvel-runtime");
    auto r = brinvel::ruta_enchufe_copia(carpeta, propia.c_str());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->parent_path(), propia);
    EXPECT_EQ(brinvel::ruta_enchufe_copia(carpeta, propia.c_str()), r);  // the same for every copy
    EXPECT_EQ(brinvel::ruta_enchufe_copia(carpeta, nullptr), carpeta / "brinvel.sock");
    EXPECT_EQ(brinvel::ruta_enchufe_copia(carpeta, "relativa"), carpeta / "brinvel.sock");
    EXPECT_FALSE(brinvel::ruta_enchufe_copia(std::filesystem::path("/") / std::string(120, 'x'), nullptr));
    std::filesystem::remove_all(propia);
}

}  // namespace
