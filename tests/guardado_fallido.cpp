// A change the person makes that cannot be written to disk says so, where
// it was made, instead of looking saved until the next start.
#include "apoyo/app_sin_ventana.hpp"
#include "apoyo/limite_archivo.hpp"

#include "base/archivo.hpp"
#include "base/identidad.hpp"
#include "base/llave_secreta.hpp"
#include "estado/aviso_guardado.hpp"
#include "estado/llaves.hpp"
#include "ui/actualizar.hpp"
#include "ui/barra_nombre.hpp"
#include "ui/historial.hpp"
#include "ui/ventanas.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace brinvel {
namespace {

std::array<uint8_t, 32> llave_de(uint8_t n) {
    std::array<uint8_t, 32> semilla;
    semilla.fill(n);
    return LlaveSecreta(semilla).publica();
}

class GuardadoFallido : public ::testing::Test, protected prueba::AppSola {
protected:
    GuardadoFallido() { app.ajustes.historial.push_back(Conexion{ID, "abc-def-ghj-kmn", "Caja", "", 1, 1, 1, false}); }

    // The data folder's place is taken by a file: every write fails, even as root.
    void romper_carpeta() {
        const auto archivo = entorno.raiz() / "no-es-carpeta";
        prueba::escribir(archivo, "x");
        entorno.fijar("XDG_DATA_HOME", archivo.string());
    }

    std::vector<Aviso> avisos() {
        return con_estado(app.compartido, [](Estado& e) { return e.avisos; });
    }

    const std::string ID = direccion_de_llave(llave_de(1));
};

// Every place where the person changes what is stored.
struct Cambio {
    const char* nombre;
    std::function<void(App&, const std::string& id)> hacer;
};

const Cambio CAMBIOS[] = {
    {"nombre del técnico al cerrar ajustes",
     [](App& a, const std::string&) {
         a.ajustes.tecnico = "Beto";
         cerrar_ajustes(a.entorno(), a.ventanas.ajustes);
     }},
    {"renombrar en el historial",
     [](App& a, const std::string& id) {
         PeticionesHistorial p;
         p.renombrar = std::make_pair(id, std::string("Oficina"));
         aplicar_peticiones_historial(a.entorno(), a.historial, a.ventanas.historial, p, {}, {});
     }},
    {"nombrar en la barra de la sesión",
     [](App& a, const std::string& id) {
         a.historial.renombrando = std::make_pair(id, std::string("Recepción"));
         guardar_nombre(a.entorno(), a.historial);
     }},
    {"conexión registrada", [](App& a, const std::string&) { registrar_conexion_tecnico(a, llave_de(2), "Otra"); }},
    {"marca de acceso recordado",
     [](App& a, const std::string& id) {
         modificar(a.compartido, [&](Estado& e) { e.sesiones.recordado_pendiente = std::make_pair(id, true); });
         aplicar_recordado_pendiente(a);
     }},
    {"aceptar con «Recordar acceso»",
     [](App& a, const std::string&) {
         auto [emisor, receptor] = una_vez<RespuestaSolicitud>();
         const auto creada = std::chrono::steady_clock::now();
         modificar(a.compartido, [&](Estado& e) {
             Solicitud s;
             s.respuesta = std::move(emisor);
             s.tecnico = "Ana";
             s.creada = creada;
             s.llave = llave_de(3);
             e.sesiones.solicitud = std::move(s);
         });
         auto visible = preparar_solicitud(a);
         ASSERT_TRUE(visible);
         a.casillas_solicitud.recordar = true;
         aplicar_decision_solicitud(a, *visible, {DecisionSolicitud::Tipo::Aceptada, Permisos{true, true, true}});
     }},
    // Last: the entry is gone afterwards.
    {"quitar del historial",
     [](App& a, const std::string& id) {
         PeticionesHistorial p;
         p.quitar = id;
         aplicar_peticiones_historial(a.entorno(), a.historial, a.ventanas.historial, p, {}, {});
     }},
};

TEST_F(GuardadoFallido, CadaCambioQueNoLlegaAlDiscoLoDice) {
    romper_carpeta();
    for (const auto& c : CAMBIOS) {
        SCOPED_TRACE(c.nombre);
        modificar(app.compartido, [](Estado& e) { e.avisos.clear(); });
        c.hacer(app, ID);
        const auto a = avisos();
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.back().texto, "No se pudo guardar: la carpeta de datos no es una carpeta");
        EXPECT_FALSE(a.back().exito);
    }
}

TEST_F(GuardadoFallido, CadaCambioQueSeGuardaNoAvisaNada) {
    for (const auto& c : CAMBIOS) {
        SCOPED_TRACE(c.nombre);
        modificar(app.compartido, [](Estado& e) { e.avisos.clear(); });
        c.hacer(app, ID);
        for (const auto& a : avisos()) EXPECT_EQ(a.texto.find("No se pudo guardar"), std::string::npos) << a.texto;
    }
}

// A full disk: the old file stays whole and the notice names the cause.
TEST_F(GuardadoFallido, DiscoLlenoDejaElArchivoYDiceLaCausa) {
    app.ajustes.tecnico = "Ana";
    ASSERT_TRUE(guardar_ajustes(app.ajustes));
    const std::string antes = prueba::leer(ruta_ajustes());
    {
        prueba::LimiteArchivo limite(0);
        app.ajustes.tecnico = "Beto";
        cerrar_ajustes(entorno_ui(), app.ventanas.ajustes);
    }
    EXPECT_EQ(prueba::leer(ruta_ajustes()), antes);
    const auto a = avisos();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].texto, "No se pudo guardar: el archivo excede el tamaño permitido");
}

TEST(TextoNoSePudoGuardar, LaCausaDelSistemaEnPalabrasDeLaPersona) {
    const std::pair<int, std::string> CASOS[] = {
        {ENOSPC, "No se pudo guardar: no queda espacio en el disco"},
        {EROFS, "No se pudo guardar: el disco es de solo lectura"},
        {EACCES, "No se pudo guardar: no hay permiso para escribir en la carpeta de datos"},
        // One the person can do nothing about keeps the system's text.
        {ENAMETOOLONG, "No se pudo guardar: " + error_del_sistema(ENAMETOOLONG).texto()},
    };
    for (const auto& [numero, texto] : CASOS)
        EXPECT_EQ(texto_no_se_pudo_guardar(error_del_sistema(numero).contexto("ajustes.json")), texto);
}

}  // namespace
}  // namespace brinvel
