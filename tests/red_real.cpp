// The network road over real endpoints, the real relay server and the real
// directory server, all on loopback: a code typed by the technician reaches
// the person, the session runs and ends with the close the peer expects.
#include "apoyo/ca_extra.hpp"
#include "apoyo/directorio_prueba.hpp"
#include "apoyo/dos_equipos.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/relevo_prueba.hpp"
#include "asincronia/limite.hpp"
#include "nodo/nodo.hpp"

#include <gtest/gtest.h>

using namespace brinvel;
using namespace prueba;

namespace {

const Permisos TODOS{true, true, true};

class RedReal : public ::testing::Test {
protected:
    EntornoAislado aislado;
    std::optional<CaExtraFijada> ca;  // the test CA, from SetUp on
    Runtime rt{4};
    std::unique_ptr<ServidorRelevo> relevo = servidor_relevo(certificados());
    DirectorioDePrueba directorio{certificados(), 1000};
    Equipo equipo;
    Equipo tecnico;

    void SetUp() override {
        ASSERT_TRUE(relevo);
        ca.emplace((certificados() / "ca.pem").string());
    }
    ~RedReal() override {
        for (auto* e : {&equipo, &tecnico})
            if (e->real) correr(rt, con_limite(std::chrono::seconds(5), e->real->cerrar()));
        rt.detener();
        relevo->detener();
    }

    void arrancar(Equipo& e, bool solo_relevo) {
        auto n = nodo_en_relevo(rt.ejecutor(), e.secreto(), *relevo, certificados(), solo_relevo);
        ASSERT_TRUE(n) << n.error().mostrar();
        e.real = *n;
        e.directorio = directorio.base();
        e.arrancar(rt);
    }

    std::string ruta_tecnico() {
        return tecnico.leer(
            [](Estado& e) { return e.sesiones.sesion_saliente ? e.sesiones.sesion_saliente->ruta : std::string(); });
    }
};

}  // namespace

TEST_F(RedReal, CodigoRegistradoHastaElFinDeLaSesion) {
    arrancar(equipo, false);
    arrancar(tecnico, false);
    ASSERT_TRUE(esperar_que(
        [&] { return equipo.leer([](Estado& e) { return e.equipo.en_directorio == EnDirectorio::Activo; }); }, 30s));
    const std::string codigo = agrupar_codigo(*equipo.leer([](Estado& e) { return e.equipo.codigo; }));

    auto t = tecnico.conectar(rt, codigo, equipo.leer([](Estado& e) { return e.equipo.clave; }));
    ASSERT_TRUE(responder(rt, equipo, TODOS, false, 30s));
    ASSERT_TRUE(esperar_que(
        [&] {
            return tecnico.leer([](Estado& e) { return e.sesiones.fase.es<FaseConexion::Conectada>(); }) &&
                   equipo.leer([](Estado& e) { return e.sesiones.sesion_entrante.has_value(); });
        },
        30s));
    EXPECT_TRUE(esperar_que([&] { return ruta_tecnico().starts_with("Directa P2P · "); }, 30s)) << ruta_tecnico();
    EXPECT_TRUE(ruta_tecnico().ends_with(" ms"));

    enviar_evento(tecnico.c, Chat{"¿me oye?"});
    ASSERT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return !e.mensajes.chat.empty(); }); }, 30s));
    con_estado(equipo.c, [](Estado& e) { e.sesiones.sesion_entrante->salida.enviar(Chat{"sí"}); });
    EXPECT_TRUE(esperar_que(
        [&] {
            return tecnico.leer(
                [](Estado& e) { return !e.mensajes.chat.empty() && e.mensajes.chat.back().texto == "sí"; });
        },
        30s));

    auto conexion = tecnico.leer([](Estado& e) { return e.sesiones.sesion_saliente->conexion; });
    con_estado(equipo.c, [&](Estado& e) { terminar_sesion(*e.sesiones.sesion_entrante, rt.ejecutor()); });
    EXPECT_TRUE(esperar_que([&] { return tecnico.tiene_aviso("La persona del equipo terminó la sesión."); }, 30s));
    ASSERT_TRUE(esperar_que([&] { return conexion->cierre().has_value(); }, 30s));
    EXPECT_EQ(conexion->cierre()->codigo, 0u);
    EXPECT_EQ(conexion->cierre()->motivo, "fin");
}

TEST_F(RedReal, AccesoRecordadoSoloPorRelevo) {
    arrancar(equipo, true);
    arrancar(tecnico, true);
    modificar(equipo.c, [&](Estado& e) {
        e.accesos.push_back(Acceso{tecnico.direccion(), "Técnico recordado", 100, 0, TODOS});
    });
    ASSERT_TRUE(esperar_que([&] { return tecnico.leer([](Estado& e) { return e.equipo.en_linea == 1; }); }, 30s));
    auto t = tecnico.conectar(rt, equipo.direccion(), "");
    ASSERT_TRUE(esperar_que(
        [&] {
            return tecnico.leer([](Estado& e) { return e.sesiones.fase.es<FaseConexion::Conectada>(); }) &&
                   equipo.leer([](Estado& e) { return e.sesiones.sesion_entrante.has_value(); });
        },
        30s));
    EXPECT_TRUE(equipo.vistas().empty());
    EXPECT_TRUE(esperar_que(
        [&] {
            return tecnico.leer([](Estado& e) {
                return e.sesiones.sesion_saliente->ruta.starts_with("Por relevo cifrado · ") &&
                       e.sesiones.sesion_saliente->ruta.ends_with(" ms (buscando directa)") &&
                       !e.sesiones.sesion_saliente->motivo_relevo.empty();
            });
        },
        30s))
        << ruta_tecnico();
}
