// The real program as the helped computer, under a private Xvfb, over the
// in-process relay and directory: this process is the technician. A
// remembered technician enters without a click; closing the window ends the
// session for the peer and the program exits cleanly within its bound.
#include "apoyo/servidor_x.hpp"
#include "apoyo/ventana_x.hpp"

#include "apoyo/ca_extra.hpp"
#include "apoyo/directorio_prueba.hpp"
#include "apoyo/dos_equipos.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/plazo_anotado.hpp"
#include "apoyo/relevo_prueba.hpp"
#include "asincronia/limite.hpp"
#include "directorio/cliente.hpp"
#include "estado/ajustes.hpp"
#include "nodo/nodo.hpp"

#include <fstream>

using namespace brinvel;
using namespace prueba;
namespace fs = std::filesystem;

namespace {

const std::string TITULO = "Brinvel — DALVARO S.A. de C.V.";

}  // namespace

TEST(RedPrograma, TecnicoRecordadoYCierreDeLaVentana) {
    ServidorX xvfb("1280x800x24");
    if (!xvfb.listo()) GTEST_SKIP() << "no se pudo iniciar un servidor Xvfb";
    X11 x;
    ASSERT_NE(x.d(), nullptr);

    EntornoAislado aislado;
    auto relevo = servidor_relevo(certificados());
    ASSERT_TRUE(relevo);
    DirectorioDePrueba directorio(certificados(), 1000);
    const std::string ca = (certificados() / "ca.pem").string();
    CaExtraFijada confianza(ca);

    // The program's data: its key, the remembered technician and the directory.
    Runtime rt{4};
    Equipo tecnico;
    const LlaveSecreta llave_programa = llave_nueva();
    const fs::path datos = aislado.datos();
    escribir(datos / "equipo.key", std::string(reinterpret_cast<const char*>(llave_programa.semilla().data()), 32));
    fs::permissions(datos / "equipo.key", fs::perms::owner_read | fs::perms::owner_write);
    const Permisos permisos{false, true, true};
    escribir(datos / "accesos.json",
             texto_accesos({Acceso{tecnico.direccion(), "Técnico de prueba", 100, 0, permisos}}));
    Ajustes ajustes;
    ajustes.directorio = directorio.base();
    escribir(datos / "ajustes.json", texto_ajustes(ajustes));

    CambiosEntorno cambios{{"BRINVEL_RELEVO", url_relevo(*relevo)},
                           {"BRINVEL_CA_EXTRA", ca},
                           {"HOSTNAME", "Equipo de prueba"},
                           {"COMPUTERNAME", std::nullopt},
                           {"BRINVEL_CAPTURA", std::nullopt}};
    auto programa = lanzar({}, cambios);

    // The technician: a real endpoint on the same relay.
    auto n = nodo_en_relevo(rt.ejecutor(), tecnico.secreto(), *relevo, certificados());
    ASSERT_TRUE(n) << n.error().mostrar();
    tecnico.real = *n;
    tecnico.directorio = directorio.base();
    tecnico.arrancar(rt);

    const std::string codigo = codigo_de_llave(LlavePublica(llave_programa.publica()), 0);
    ASSERT_TRUE(esperar_que([&] { return consultar_codigo(directorio.base(), codigo).has_value(); }, PLAZO_ANOTADO))
        << "el programa no se anotó en el directorio";

    auto t = tecnico.conectar(rt, agrupar_codigo(codigo), "");
    ASSERT_TRUE(esperar_que(
        [&] {
            return tecnico.leer([](Estado& e) {
                return e.sesiones.sesion_saliente.has_value() && e.sesiones.sesion_saliente->informe_remoto.has_value();
            });
        },
        60s))
        << "la sesión no se abrió sola";
    tecnico.leer([&](Estado& e) {
        EXPECT_EQ(e.sesiones.sesion_saliente->nombre, "Equipo de prueba");
        EXPECT_EQ(e.sesiones.sesion_saliente->sistema, "linux");
        EXPECT_EQ(e.sesiones.sesion_saliente->permisos, permisos);
        EXPECT_TRUE(e.sesiones.sesion_saliente->recordado);
        ASSERT_EQ(e.vista.pantallas_remotas.size(), 1u);
        EXPECT_EQ(e.vista.pantallas_remotas[0].ancho, 1280u);
        EXPECT_EQ(e.vista.pantallas_remotas[0].alto, 800u);
        EXPECT_TRUE(e.vista.pantallas_remotas[0].principal);
    });

    auto w = x.buscar(TITULO, 30s);
    ASSERT_TRUE(w.has_value()) << "no apareció la ventana";
    // The exit's own bounds are the exit sequence's tests; here it ends at all.
    x.cerrar(*w);
    EXPECT_EQ(esperar_fin(programa.pid, 60s), 0);
    EXPECT_TRUE(esperar_que([&] { return tecnico.tiene_aviso("La persona del equipo terminó la sesión."); }, 20s))
        << leer_todo(programa.errores, 1s);

    correr(rt, con_limite(std::chrono::seconds(5), tecnico.real->cerrar()));
    rt.detener();
    relevo->detener();
}
