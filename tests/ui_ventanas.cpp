// The settings, help, history and naming windows and the transfers list:
// sizes, texts, the requests they hand back and how the frame driver applies
// them to the settings and the remembered accesses on disk.
#include "apoyo/app_sin_ventana.hpp"
#include "apoyo/limite_archivo.hpp"
#include "base/identidad.hpp"
#include "base/llave_secreta.hpp"
#include "base/texto.hpp"
#include "dobles/ui_ventana_falsa.hpp"
#include "estado/accesos.hpp"
#include "estado/ajustes.hpp"
#include "piezas/ventana_enmarcada.hpp"
#include "ui/ajustes_ventana.hpp"
#include "ui/app.hpp"
#include "ui/archivos.hpp"
#include "ui/ayuda.hpp"
#include "ui/historial.hpp"
#include "ui/ventanas.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brinvel {
namespace {

TEST(Ventanas, Medidas) {
    struct Caso {
        ImVec2 area;
        float tope;
        float ancho, alto, desplazable;
    };
    const Caso casos[] = {
        {{880, 500}, ANCHO_AJUSTES, 440, 412, 332},   {{880, 500}, ANCHO_AYUDA, 500, 412, 332},
        {{880, 500}, ANCHO_HISTORIAL, 560, 412, 332}, {{500, 500}, ANCHO_AJUSTES, 404, 412, 332},
        {{880, 200}, ANCHO_AJUSTES, 440, 112, 120},  // a very low window still scrolls within 120
    };
    for (const auto& c : casos) {
        MedidasVentana m = medidas_ventana(c.area, c.tope);
        EXPECT_EQ(m.ancho, c.ancho);
        EXPECT_EQ(m.alto_maximo, c.alto);
        EXPECT_EQ(m.alto_desplazable, c.desplazable);
    }
}

TEST(Ventanas, FrasePermisos) {
    struct Caso {
        Permisos p;
        const char* frase;
    };
    const Caso casos[] = {
        {{false, false, false}, "sólo ver"},
        {{false, true, false}, "ver y archivos"},
        {{true, false, true}, "ver, control y portapapeles"},
        {{true, true, true}, "ver, control, archivos y portapapeles"},
    };
    for (const auto& c : casos) EXPECT_EQ(frase_permisos(c.p), c.frase);
}

TEST(Ventanas, CodigoDeAccesoInvalidoQuedaVacio) { EXPECT_EQ(codigo_de_acceso("no es una llave"), ""); }

TEST(Ventanas, SangriaCentrada) {
    EXPECT_EQ(sangria_centrada(100, 40), 30.0f);
    EXPECT_EQ(sangria_centrada(100, 140), 0.0f);  // overflows to the right, never negative
    EXPECT_EQ(sangria_centrada(100, 40.01f), 30.0f);
    EXPECT_EQ(sangria_centrada(100, 40.05f), 29.96875f);  // nearest 1/32
}

TEST(Ventanas, EnlacesLegalesEnElMismoSitio) {
    EXPECT_EQ(enlace_legal(1).texto, "Términos");
    EXPECT_EQ(enlace_legal(2).texto, "Privacidad");
    std::string base = enlace_legal(0).direccion;
    auto origen = base.substr(0, base.find('/', base.find("://") + 3));
    EXPECT_EQ(enlace_legal(1).direccion, origen + "/terminos.html");
    EXPECT_EQ(enlace_legal(2).direccion, origen + "/privacidad.html");
}

Conexion entrada(std::string id, std::string codigo, std::string equipo, std::string alias = "") {
    Conexion c;
    c.id = std::move(id);
    c.codigo = std::move(codigo);
    c.equipo = std::move(equipo);
    c.alias = std::move(alias);
    return c;
}

TEST(Historial, CoincideBusqueda) {
    struct Caso {
        Conexion c;
        std::string consulta;  // as typed
        bool coincide;
    };
    const Caso casos[] = {
        {entrada("a", "", "PC", "abc corp"), "  ABC ", true},
        {entrada("a", "ABC-DEF-GHJ-KMN", "PC"), "abcdef", true},
        {entrada("a", "ABC-DEF-GHJ-KMN", "PC"), "abc-d", true},
        {entrada("a", "ABC-DEF-GHJ-KMN", "PC"), "xyz", false},
        {entrada("a", "", "ÁNGEL"), "ángel", true},
        {entrada("a", "", "PEÑA"), "peña", true},
        {entrada("a", "", "peña"), "PEÑA", true},
        {entrada("a", "", "PC"), "", true},
    };
    for (const auto& c : casos) {
        std::string q = minusculas_texto(recortar(c.consulta));
        EXPECT_EQ(coincide_busqueda(c.c, q), c.coincide) << c.c.equipo << " / " << c.consulta;
    }
}

TEST(Historial, SoloSeBuscaElCodigoGuardado) {
    // An entry merged from the older list has no stored code: the one shown
    // for it is derived from its key and cannot be searched.
    std::array<uint8_t, 32> semilla;
    semilla.fill(7);
    Conexion c = entrada(direccion_de_llave(LlaveSecreta(semilla).publica()), "", "PC");
    std::string mostrado = codigo_de_conexion(c);
    ASSERT_FALSE(mostrado.empty());
    EXPECT_FALSE(coincide_busqueda(c, minusculas_texto(mostrado))) << mostrado;
}

TEST(Historial, PrecedenciaAlNombrar) {
    struct Caso {
        EntradasNombrar e;
        ResultadoNombrar r;
    };
    const Caso casos[] = {
        {{}, ResultadoNombrar::Ninguno},
        {{true, false, false, false}, ResultadoNombrar::Guardar},
        {{true, true, false, false}, ResultadoNombrar::Omitir},
        {{false, true, false, true}, ResultadoNombrar::Guardar},
        {{false, false, true, false}, ResultadoNombrar::Omitir},
        {{true, false, true, false}, ResultadoNombrar::Omitir},
    };
    for (const auto& c : casos) EXPECT_EQ(resultado_nombrar(c.e), c.r);
}

TEST(Archivos, EleccionDeFila) {
    auto t = [](uint64_t tamano, uint64_t hecho, bool recibido, bool terminado, bool ruta,
                std::optional<std::string> error = std::nullopt) {
        Transferencia x;
        x.nombre = "a.txt";
        x.tamano = tamano;
        x.hecho = hecho;
        x.recibido = recibido;
        x.terminado = terminado;
        if (ruta) x.ruta = "/tmp/a.txt";
        x.error = std::move(error);
        return x;
    };
    FilaArchivo f = eleccion_fila(t(10, 5, true, true, true, "No se pudo escribir."));
    EXPECT_EQ(f.tipo, FilaArchivo::Tipo::Error);
    EXPECT_EQ(f.texto, "No se pudo escribir.");
    f = eleccion_fila(t(2048, 2048, true, true, true));
    EXPECT_EQ(f.tipo, FilaArchivo::Tipo::Terminada);
    EXPECT_EQ(f.texto, "2 KB");
    EXPECT_TRUE(f.abrir);
    EXPECT_FALSE(eleccion_fila(t(2048, 2048, false, true, true)).abrir);  // sent files are never opened
    EXPECT_FALSE(eleccion_fila(t(2048, 2048, true, true, false)).abrir);
    f = eleccion_fila(t(0, 0, false, false, false));
    EXPECT_EQ(f.tipo, FilaArchivo::Tipo::EnCurso);
    EXPECT_EQ(f.progreso, 0.0f);
    EXPECT_EQ(f.texto, "0 B de 0 B");
    EXPECT_EQ(eleccion_fila(t(100, 300, false, false, false)).progreso, 1.0f);
    EXPECT_FLOAT_EQ(eleccion_fila(t(52000000, 19500000, false, false, false)).progreso, 0.375f);
}

TEST(Archivos, LimpiarDejaLasQueSiguen) {
    std::vector<Transferencia> l(4);
    l[0].nombre = "a";
    l[0].terminado = true;
    l[1].nombre = "b";
    l[2].nombre = "c";
    l[2].terminado = true;
    l[3].nombre = "d";
    limpiar_terminadas(l);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].nombre, "b");
    EXPECT_EQ(l[1].nombre, "d");
    limpiar_terminadas(l);
    EXPECT_EQ(l.size(), 2u);
}

// A bare App with real settings and access files in a private home.
class VentanasApp : public ::testing::Test, protected prueba::AppSola {
protected:
    std::vector<Aviso> avisos() {
        return con_estado(app.compartido, [](Estado& e) { return e.avisos; });
    }
};

Acceso acceso(std::string llave, std::string tecnico) {
    return Acceso{std::move(llave), std::move(tecnico), 1000000, 1000000, Permisos{}};
}

TEST_F(VentanasApp, QuitarAccesoLlegaAlDisco) {
    std::vector<Acceso> lista{acceso("k1", "Ana"), acceso("k2", "Luis"), acceso("k1", "Ana otra vez")};
    ASSERT_TRUE(guardar_accesos(lista));
    modificar(app.compartido, [&](Estado& e) { e.accesos = lista; });
    PeticionesAjustes p;
    p.quitar = "k1";
    aplicar_peticiones_ajustes(entorno_ui(), p);
    auto en_disco = cargar_accesos();
    ASSERT_EQ(en_disco.size(), 1u);
    EXPECT_EQ(en_disco[0].llave, "k2");
    auto v = avisos();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].texto, AVISO_ACCESO_QUITADO);
    EXPECT_TRUE(v[0].exito);
}

TEST_F(VentanasApp, QuitarAccesoSinPoderEscribirLoDice) {
    std::vector<Acceso> lista{acceso("k1", "Ana")};
    ASSERT_TRUE(guardar_accesos(lista));
    modificar(app.compartido, [&](Estado& e) { e.accesos = lista; });
    {
        prueba::LimiteArchivo lleno(0);
        PeticionesAjustes p;
        p.quitar = "k1";
        aplicar_peticiones_ajustes(entorno_ui(), p);
    }
    // Still on disk, so it would come back at the next start: the person is told.
    ASSERT_EQ(cargar_accesos().size(), 1u);
    EXPECT_TRUE(con_estado(app.compartido, [](Estado& e) { return e.accesos.empty(); }));
    auto v = avisos();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].texto, AVISO_ACCESO_NO_GUARDADO);
    EXPECT_FALSE(v[0].exito);
}

TEST_F(VentanasApp, CerrarAjustesGuardaElNombre) {
    app.ventanas.ajustes = true;
    app.ajustes.tecnico = "Mariana Torres";
    cerrar_ajustes(entorno_ui(), app.ventanas.ajustes);
    EXPECT_FALSE(app.ventanas.ajustes);
    EXPECT_EQ(cargar_ajustes().tecnico, "Mariana Torres");
}

class HistorialApp : public VentanasApp {
protected:
    HistorialApp() {
        app.ajustes.historial = {entrada("id1", "AAA-BBB-CCC-DDD", "CAJA-01"), entrada("id2", "", "MOSTRADOR")};
        app.ventanas.historial = true;
    }
    std::vector<std::pair<std::string, std::string>> prellenados;
    Prellenar prellenar = [this](const std::string& t, const std::string& id) { prellenados.emplace_back(t, id); };
};

TEST_F(HistorialApp, RenombrarRecortaCortaYEscribe) {
    app.historial.renombrando = std::make_pair("id1", "");
    PeticionesHistorial p;
    p.renombrar = std::make_pair("id1", "  " + std::string(70, 'x') + "  ");
    aplicar_peticiones_historial(entorno_ui(), app.historial, app.ventanas.historial, p, {}, prellenar);
    EXPECT_EQ(app.ajustes.historial[0].alias, std::string(60, 'x'));
    EXPECT_FALSE(app.historial.renombrando);
    EXPECT_EQ(cargar_ajustes().historial.at(0).alias, std::string(60, 'x'));
    EXPECT_TRUE(app.ventanas.historial);
}

TEST_F(HistorialApp, QuitarUnIdQueNoEstaTambienEscribe) {
    app.historial.quitando = "nada";
    PeticionesHistorial p;
    p.quitar = "nada";
    aplicar_peticiones_historial(entorno_ui(), app.historial, app.ventanas.historial, p, {}, prellenar);
    EXPECT_EQ(app.ajustes.historial.size(), 2u);
    EXPECT_FALSE(app.historial.quitando);
    EXPECT_EQ(cargar_ajustes().historial.size(), 2u);  // written although nothing changed
    p.quitar = "id2";
    aplicar_peticiones_historial(entorno_ui(), app.historial, app.ventanas.historial, p, {}, prellenar);
    EXPECT_EQ(cargar_ajustes().historial.size(), 1u);
}

TEST_F(HistorialApp, PrellenarCierraConLosEstadosVacios) {
    app.historial.renombrando = std::make_pair("id2", "x");
    PeticionesHistorial p;
    p.prellenar = std::make_pair("AAA-BBB-CCC-DDD", "id1");
    p.renombrar = std::make_pair("", "");
    aplicar_peticiones_historial(entorno_ui(), app.historial, app.ventanas.historial, p, {}, prellenar);
    ASSERT_EQ(prellenados.size(), 1u);
    EXPECT_EQ(prellenados[0], std::make_pair(std::string("AAA-BBB-CCC-DDD"), std::string("id1")));
    EXPECT_FALSE(app.ventanas.historial);
    EXPECT_FALSE(app.historial.renombrando);
    EXPECT_FALSE(app.historial.quitando);
}

TEST_F(HistorialApp, EscapeCierraSoloSiNadaEstaEncima) {
    struct Caso {
        CierreHistorial cierre;
        bool con_quitando;
        bool sigue_abierta;
    };
    const Caso casos[] = {
        {{false, true, true}, false, true},    // meant for a request or naming drawn on top
        {{false, true, false}, false, false},  // Escape with the search field focused
        {{false, true, false}, true, true},    // a row state is set: Escape is the row's
        {{true, false, false}, true, false},   // close button or backdrop
        {{false, false, false}, false, true},
    };
    for (const auto& c : casos) {
        app.ventanas.historial = true;
        app.historial.quitando = c.con_quitando ? std::optional<std::string>("id1") : std::nullopt;
        aplicar_peticiones_historial(entorno_ui(), app.historial, app.ventanas.historial, {}, c.cierre, prellenar);
        EXPECT_EQ(app.ventanas.historial, c.sigue_abierta);
        if (!c.sigue_abierta) {
            EXPECT_FALSE(app.historial.quitando);
        }
    }
}

}  // namespace
}  // namespace brinvel
