// The frame driver's rules and the application object's start: recording a
// technician connection, the pending remembered flag, notice expiry, the
// person's answer to a request, the screenshot request, reading the settings
// (a damaged file is kept aside), the API key and the demo scenes.
#include "apoyo/app_sin_ventana.hpp"
#include "asistente/llave_ia.hpp"
#include "dobles/contexto_falso.hpp"
#include "ui/actualizar.hpp"
#include "ui/demo.hpp"

#include "apoyo/entorno.hpp"
#include "directorio/codigos.hpp"
#include "dobles/ui_ventana_falsa.hpp"
#include "estado/llaves.hpp"
#include "main/arranque.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

namespace brinvel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

using prueba::ContextoFalso;

LlavePublica llave_de(uint8_t n) {
    std::array<uint8_t, 32> semilla;
    semilla.fill(n);
    return LlaveSecreta(semilla).publica();
}

class ActualizarTest : public ::testing::Test, protected prueba::AppSola {};

TEST_F(ActualizarTest, RegistrarConexionEligeElCodigoQueGuarda) {
    const LlavePublica llave = llave_de(7);
    const std::string otra_variante = codigo_de_llave(llave, 3);
    struct Caso {
        const char* nombre;
        std::optional<std::string> marcado;
        std::string esperado;
    };
    const Caso casos[] = {
        {"por dirección completa", std::nullopt, agrupar_codigo(codigo_de_llave(llave, 0))},
        {"código de otra variante del mismo equipo", otra_variante, agrupar_codigo(otra_variante)},
        {"código de otro equipo", codigo_de_llave(llave_de(8), 0), agrupar_codigo(codigo_de_llave(llave, 0))},
    };
    for (const auto& c : casos) {
        app.ajustes.historial.clear();
        app.conectar.conexion_registrada = false;
        app.conectar.codigo_marcado = c.marcado;
        registrar_conexion_tecnico(app, llave, "CAJA-01");
        ASSERT_EQ(app.ajustes.historial.size(), 1u) << c.nombre;
        EXPECT_EQ(app.ajustes.historial[0].codigo, c.esperado) << c.nombre;
        EXPECT_EQ(app.ajustes.historial[0].id, direccion_de_llave(llave)) << c.nombre;
        EXPECT_FALSE(app.conectar.codigo_marcado.has_value()) << c.nombre;
        EXPECT_EQ(app.historial.id_sesion, direccion_de_llave(llave)) << c.nombre;
    }
}

TEST_F(ActualizarTest, RegistrarConexionUnaVezPorSesionYDeNuevoEnLaSiguiente) {
    const LlavePublica llave = llave_de(7);
    registrar_conexion_tecnico(app, llave, "CAJA-01");
    uint64_t primera = app.ajustes.historial[0].primera;
    app.ajustes.historial[0].alias = "Caja";
    app.ajustes.historial[0].primera = primera - 100;
    registrar_conexion_tecnico(app, llave, "CAJA-02");  // same session: nothing
    EXPECT_EQ(app.ajustes.historial[0].veces, 1u);
    app.conectar.conexion_registrada = false;  // the next connection starts
    registrar_conexion_tecnico(app, llave, "CAJA-02");
    ASSERT_EQ(app.ajustes.historial.size(), 1u);
    EXPECT_EQ(app.ajustes.historial[0].veces, 2u);
    EXPECT_EQ(app.ajustes.historial[0].equipo, "CAJA-02");
    EXPECT_EQ(app.ajustes.historial[0].alias, "Caja");
    EXPECT_EQ(app.ajustes.historial[0].primera, primera - 100);
    // Each recording is written at once.
    auto leidos = leer_ajustes(ruta_ajustes());
    ASSERT_TRUE(leidos);
    EXPECT_EQ(leidos->historial.at(0).veces, 2u);
}

TEST_F(ActualizarTest, RecordadoPendiente) {
    struct Caso {
        const char* nombre;
        bool hay_entrada;
        bool recordado_antes;
        bool pendiente;
        bool queda_pendiente;
        bool guarda;
    };
    const Caso casos[] = {
        {"cambia la marca", true, false, true, false, true},
        {"ya tenía esa marca", true, true, true, false, false},
        {"quita la marca", true, true, false, false, true},
        {"recordado sin entrada: espera", false, false, true, true, false},
        {"no recordado sin entrada: se descarta", false, false, false, false, false},
    };
    const std::string id = direccion_de_llave(llave_de(3));
    for (const auto& c : casos) {
        std::filesystem::remove(ruta_ajustes());
        app.ajustes.historial.clear();
        if (c.hay_entrada) {
            Conexion x;
            x.id = id;
            x.recordado = c.recordado_antes;
            app.ajustes.historial.push_back(x);
        }
        modificar(app.compartido, [&](Estado& e) { e.sesiones.recordado_pendiente = std::make_pair(id, c.pendiente); });
        aplicar_recordado_pendiente(app);
        bool queda = con_estado(app.compartido, [](Estado& e) { return e.sesiones.recordado_pendiente.has_value(); });
        EXPECT_EQ(queda, c.queda_pendiente) << c.nombre;
        EXPECT_EQ(std::filesystem::exists(ruta_ajustes()), c.guarda) << c.nombre;
        if (c.hay_entrada) {
            EXPECT_EQ(app.ajustes.historial[0].recordado, c.pendiente) << c.nombre;
        }
    }
}

TEST_F(ActualizarTest, RecordadoQueEsperaSeAplicaCuandoSeRegistraLaConexion) {
    const LlavePublica llave = llave_de(9);
    modificar(app.compartido,
              [&](Estado& e) { e.sesiones.recordado_pendiente = std::make_pair(direccion_de_llave(llave), true); });
    aplicar_recordado_pendiente(app);
    registrar_conexion_tecnico(app, llave, "RECEPCION");
    aplicar_recordado_pendiente(app);
    EXPECT_TRUE(app.ajustes.historial.at(0).recordado);
    EXPECT_FALSE(con_estado(app.compartido, [](Estado& e) { return e.sesiones.recordado_pendiente.has_value(); }));
}

TEST(Avisos, SeVanALosCuatroSegundosCumplidos) {
    Instante ahora = std::chrono::steady_clock::now();
    std::vector<Aviso> avisos;
    for (auto edad : {500ms, 3999ms, 4000ms, 4200ms})
        avisos.push_back({std::to_string(edad.count()), ahora - edad, true});
    avisos.push_back({"futuro", ahora + 1s, false});
    quitar_avisos_viejos(avisos, ahora);
    std::vector<std::string> quedan;
    for (const auto& a : avisos) quedan.push_back(a.texto);
    EXPECT_THAT(quedan, ElementsAre("500", "3999", "futuro"));
}

TEST_F(ActualizarTest, AlEntrarYSalirDelModoTecnico) {
    const std::string id = direccion_de_llave(llave_de(4));
    struct Caso {
        const char* nombre;
        std::optional<Conexion> entrada;
        std::string ofrecido;
    };
    Conexion con_alias;
    con_alias.id = id;
    con_alias.equipo = "PC-1";
    con_alias.alias = "Caja";
    Conexion alias_en_blanco = con_alias;
    alias_en_blanco.alias = "   ";
    const Caso casos[] = {
        {"con alias", con_alias, "Caja"},
        {"alias en blanco: el nombre del equipo", alias_en_blanco, "PC-1"},
        {"ya no está en el historial", std::nullopt, ""},
    };
    for (const auto& c : casos) {
        app.ajustes.historial.clear();
        if (c.entrada) app.ajustes.historial.push_back(*c.entrada);
        app.vista.resolucion = 1280;
        app.vista.zoom.modo = ModoZoom::Fijo;
        aplicar_modos_app(app, true, false);
        EXPECT_EQ(app.vista.resolucion, 0u);
        EXPECT_EQ(app.vista.zoom.modo, ModoZoom::AjustarVentana);
        app.historial.id_sesion = id;
        app.historial.renombrando = std::make_pair(id, std::string("x"));
        app.historial.nombrar.reset();
        aplicar_modos_app(app, false, false);
        ASSERT_TRUE(app.historial.nombrar.has_value()) << c.nombre;
        EXPECT_EQ(app.historial.nombrar->first, id);
        EXPECT_EQ(app.historial.nombrar->second, c.ofrecido) << c.nombre;
        EXPECT_FALSE(app.historial.id_sesion.has_value());
        EXPECT_FALSE(app.historial.renombrando.has_value());
    }
}

// Receives the value a one-shot carries, running the coroutine to its end.
std::optional<RespuestaSolicitud> recibir(ReceptorUnico<RespuestaSolicitud>& r) {
    boost::asio::io_context io;
    std::optional<RespuestaSolicitud> valor;
    bool llego = false;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            auto v = co_await r.recibir();
            llego = v.has_value();
            if (v) valor = *v;
        },
        boost::asio::detached);
    io.run();
    if (!llego) return std::nullopt;
    return valor;
}

TEST_F(ActualizarTest, SolicitudAceptadaConRecordarGuardaUnSoloAccesoYResponde) {
    const LlavePublica llave = llave_de(5);
    auto [emisor, receptor] = una_vez<RespuestaSolicitud>();
    modificar(app.compartido, [&](Estado& e) {
        e.accesos.push_back(Acceso{direccion_de_llave(llave), "viejo", 1, 1, {}});
        e.accesos.push_back(Acceso{direccion_de_llave(llave_de(6)), "otro", 1, 1, {}});
        Solicitud s;
        s.respuesta = std::move(emisor);
        s.tecnico = "Ana";
        s.codigo = "abc-def";
        s.creada = std::chrono::steady_clock::now();
        s.llave = llave;
        e.sesiones.solicitud = std::move(s);
    });
    auto visible = preparar_solicitud(app);
    ASSERT_TRUE(visible.has_value());
    EXPECT_EQ(visible->tecnico, "Ana");
    preparar_solicitud(app);
    EXPECT_THAT(ventana.tomar(), ElementsAre("desminimizar", "enfocar", "atencion"));

    app.casillas_solicitud.recordar = true;
    Permisos p{true, false, true};
    aplicar_decision_solicitud(app, *visible, {DecisionSolicitud::Tipo::Aceptada, p});
    EXPECT_FALSE(app.modo_ventana.atencion_pedida);
    EXPECT_FALSE(app.casillas_solicitud.recordar);
    auto accesos = con_estado(app.compartido, [](Estado& e) { return e.accesos; });
    ASSERT_EQ(accesos.size(), 2u);
    EXPECT_EQ(accesos[0].tecnico, "otro");
    EXPECT_EQ(accesos[1].llave, direccion_de_llave(llave));
    EXPECT_EQ(accesos[1].tecnico, "Ana");
    EXPECT_EQ(accesos[1].permisos, p);
    EXPECT_EQ(cargar_accesos(), accesos);  // written before the answer
    auto respuesta = recibir(receptor);
    ASSERT_TRUE(respuesta.has_value());
    EXPECT_EQ(*respuesta, RespuestaSolicitud(p));
    // Answered: the request stays for the network side, without a sender.
    EXPECT_TRUE(con_estado(app.compartido, [](Estado& e) {
        return e.sesiones.solicitud.has_value() && !e.sesiones.solicitud->respuesta.has_value();
    }));
}

TEST_F(ActualizarTest, SolicitudRechazadaNoRecuerdaNada) {
    auto [emisor, receptor] = una_vez<RespuestaSolicitud>();
    modificar(app.compartido, [&](Estado& e) {
        Solicitud s;
        s.respuesta = std::move(emisor);
        s.llave = llave_de(5);
        e.sesiones.solicitud = std::move(s);
    });
    auto visible = preparar_solicitud(app);
    app.casillas_solicitud.recordar = true;
    aplicar_decision_solicitud(app, *visible, {DecisionSolicitud::Tipo::Rechazada, {}});
    EXPECT_TRUE(con_estado(app.compartido, [](Estado& e) { return e.accesos.empty(); }));
    auto respuesta = recibir(receptor);
    ASSERT_TRUE(respuesta.has_value());
    EXPECT_FALSE(respuesta->has_value());
}

TEST_F(ActualizarTest, SinSolicitudLasCasillasVuelvenASuValorInicial) {
    app.casillas_solicitud = CasillasSolicitud{false, false, false, true};
    EXPECT_FALSE(preparar_solicitud(app).has_value());
    EXPECT_TRUE(app.casillas_solicitud.control && app.casillas_solicitud.archivos &&
                app.casillas_solicitud.portapapeles && !app.casillas_solicitud.recordar);
    EXPECT_TRUE(ventana.tomar().empty());
}

TEST_F(ActualizarTest, LaCapturaSePideUnaSolaVezPasadosTresSegundos) {
    entorno.modo_captura(entorno.raiz() / "c.png");
    paso_captura_ventana(app, 2.9);
    EXPECT_TRUE(ventana.tomar().empty());
    paso_captura_ventana(app, 3.1);
    EXPECT_THAT(ventana.tomar(), ElementsAre("captura"));
    paso_captura_ventana(app, 5.0);
    EXPECT_TRUE(ventana.tomar().empty());
    fijar_modo_captura_ventana(std::nullopt);
    int antes = ui->repintados + ui->repintados_tras;
    paso_captura_ventana(app, 6.0);
    EXPECT_EQ(ui->repintados + ui->repintados_tras, antes);
}

TEST(LlaveIa, LecturaDelArchivo) {
    const std::pair<std::string, std::optional<std::string>> casos[] = {
        {"sk-123", "sk-123"},     {"  sk-123 \n", "sk-123"},  {"", std::nullopt},     {" \t\r\n", std::nullopt},
        {"sk\xff", std::nullopt}, {"\xc0\xaf", std::nullopt}, {"clave ñ", "clave ñ"},
    };
    for (const auto& [contenido, esperado] : casos) EXPECT_EQ(interpretar_llave_ia(contenido), esperado) << contenido;
    EXPECT_EQ(ruta_llave_ia(Proveedor::DeepSeek).filename(), "ia-deepseek.key");
    EXPECT_EQ(ruta_llave_ia(Proveedor::Claude).filename(), "ia.key");
    EXPECT_EQ(ruta_llave_ia(Proveedor::Otro).filename(), "ia.key");
}

// App::crear with the toolkit's context and fakes for the window shell.
class CrearTest : public ::testing::Test {
protected:
    class Cargador final : public CargadorTexturas {
    public:
        std::vector<std::string> nombres;
        std::shared_ptr<Textura> cargar(const std::string& nombre, int, int, const uint8_t*) override {
            nombres.push_back(nombre);
            return nullptr;
        }
    };
    void SetUp() override { ImGui::CreateContext(); }
    void TearDown() override {
        app.reset();
        ImGui::DestroyContext();
    }
    std::unique_ptr<App> crear(std::vector<std::string> argumentos = {"brinvel"}) {
        std::vector<char*> argv;
        for (auto& a : argumentos) argv.push_back(a.data());
        guardar_argumentos(static_cast<int>(argv.size()), argv.data());
        ContextoCreacion cc;
        cc.ui = std::make_shared<ContextoFalso>();
        cc.comandos = &ventana;
        cc.texturas = &cargador;
        return App::crear(cc, runtime);
    }
    prueba::EntornoAislado entorno;
    prueba::VentanaFalsa ventana;
    Cargador cargador;
    Runtime runtime{1};
    std::unique_ptr<App> app;
};

TEST_F(CrearTest, UnAjustesIlegibleSeGuardaAparteYSeUsanLosValoresPredeterminados) {
    const std::string danado = "{\"tecnico\": \"Ana\", \"tecnico\": \"Bea\"}";
    prueba::escribir(ruta_ajustes(), danado);
    entorno.fijar("USER", "quien");
    entorno.fijar("USERNAME", std::nullopt);
    app = crear();
    EXPECT_EQ(app->ajustes.tecnico, "quien");
    EXPECT_TRUE(app->ajustes.historial.empty());
    auto copia = ruta_ajustes();
    copia += ".ilegible";
    EXPECT_EQ(prueba::leer(copia), danado);
    EXPECT_EQ(prueba::leer(ruta_ajustes()), danado);  // nothing written at start
    EXPECT_THAT(cargador.nombres, ElementsAre("logo", "ia-claude", "ia-deepseek"));
}

TEST_F(CrearTest, SinArchivoNoHayCopiaAparte) {
    app = crear();
    auto copia = ruta_ajustes();
    copia += ".ilegible";
    EXPECT_FALSE(std::filesystem::exists(copia));
    EXPECT_FALSE(std::filesystem::exists(ruta_ajustes()));
}

TEST_F(CrearTest, AlIniciarSoloComoArgumentoExacto) {
    const std::pair<std::vector<std::string>, uint32_t> casos[] = {
        {{"brinvel"}, 0},
        {{"brinvel", "--al-iniciar"}, 5},
        {{"brinvel", "--opengl", "--al-iniciar"}, 5},
        {{"brinvel", "--al-iniciar", "--al-iniciar"}, 5},
        {{"--al-iniciar"}, 5},
        {{"brinvel", "--al-iniciarx"}, 0},
    };
    for (const auto& [args, cuenta] : casos) {
        app = crear(args);
        EXPECT_EQ(app->modo_ventana.cuenta_minimizar, cuenta) << args.back();
    }
}

TEST_F(CrearTest, LaLlaveDeIaSeLeeDelProveedorElegido) {
    prueba::escribir(ruta_ajustes(), R"({"ia": {"proveedor": "DeepSeek", "modelo": ""}})");
    prueba::escribir(ruta_llave_ia(Proveedor::DeepSeek), " ds-1 \n");
    prueba::escribir(ruta_llave_ia(Proveedor::Claude), "cl-1");
    app = crear();
    EXPECT_EQ(app->asistente.llave_ia, "ds-1");
    EXPECT_TRUE(app->consola.modo_ia);
}

TEST_F(CrearTest, EnModoCapturaNoSeLeenAccesosNiLlaveYSeMuestraElHistorialDeMuestra) {
    prueba::escribir(ruta_llave_ia(Proveedor::Claude), "cl-1");
    prueba::escribir(ruta_accesos(),
                     R"([{"llave": "x", "tecnico": "t", "desde": 1, "ultimo": 1,
                          "permisos": {"control": true, "archivos": true, "portapapeles": true}}])");
    ASSERT_EQ(cargar_accesos().size(), 1u);
    entorno.modo_captura(entorno.raiz() / "c.png", "historial");
    app = crear();
    EXPECT_FALSE(app->asistente.llave_ia.has_value());
    EXPECT_FALSE(app->consola.modo_ia);
    EXPECT_TRUE(con_estado(app->compartido, [](Estado& e) { return e.accesos.empty(); }));
    EXPECT_TRUE(app->ventanas.historial);
    ASSERT_EQ(app->ajustes.historial.size(), 7u);
    std::set<std::string> ids;
    for (const auto& c : app->ajustes.historial) {
        ids.insert(c.id);
        EXPECT_EQ(c.codigo, codigo_de_conexion("", c.id));
    }
    EXPECT_EQ(ids.size(), 7u);
    EXPECT_TRUE(app->ajustes.historial[0].recordado);
    EXPECT_FALSE(app->ajustes.historial[1].recordado);
    EXPECT_EQ(app->ajustes.historial[0].ultima - app->ajustes.historial[1].ultima, 259200u);
    EXPECT_EQ(app->ajustes.historial[0].ultima - app->ajustes.historial[0].primera, 2592000u);
}

TEST_F(CrearTest, SinModoCapturaNoHayEscenas) {
    prueba::escribir(ruta_ajustes(), R"({"tecnico": "Ana", "historial": [{"id": "a", "ultima": 5}]})");
    // BRINVEL_DEMO without BRINVEL_CAPTURA, as the program reads them.
    fijar_modo_captura_ventana(modo_captura_de(nullptr, "historial,ia,sesion"));
    app = crear();
    EXPECT_EQ(app->ajustes.tecnico, "Ana");
    ASSERT_EQ(app->ajustes.historial.size(), 1u);
    EXPECT_FALSE(app->ventanas.historial);
    EXPECT_FALSE(app->asistente.llave_ia.has_value());
    EXPECT_FALSE(app->sesion_demo.has_value());
}

TEST_F(CrearTest, EscenasIaNombrarYSesion) {
    entorno.modo_captura(entorno.raiz() / "c.png", "nombrar,ia,sesion,solicitud");
    const auto antes = std::chrono::steady_clock::now();
    app = crear();
    const auto despues = std::chrono::steady_clock::now();
    EXPECT_EQ(app->asistente.llave_ia, "sk-ant-demo-0000");
    EXPECT_TRUE(app->consola.modo_ia);
    ASSERT_TRUE(app->historial.nombrar.has_value());
    EXPECT_EQ(app->historial.nombrar->first, app->ajustes.historial.at(2).id);
    EXPECT_EQ(app->historial.nombrar->second, app->ajustes.historial.at(2).equipo);
    ASSERT_TRUE(app->sesion_demo.has_value());
    // Started 12:34 before the moment the scene was made.
    EXPECT_GE(app->sesion_demo->second, antes - 754s);
    EXPECT_LE(app->sesion_demo->second, despues - 754s);
    auto chat = con_estado(app->compartido, [](Estado& e) { return e.mensajes.chat; });
    ASSERT_EQ(chat.size(), 3u);
    EXPECT_TRUE(chat[1].propio);
    EXPECT_EQ(chat[0].hora, "10:42");
    // The staged request has no answer channel.
    EXPECT_TRUE(con_estado(app->compartido, [](Estado& e) {
        return e.sesiones.solicitud.has_value() && !e.sesiones.solicitud->respuesta.has_value();
    }));
}

TEST(Demo, ImagenDeMuestra) {
    auto px = imagen_de_muestra();
    ASSERT_EQ(px.size(), 1280u * 720 * 4);
    const uint8_t* p = &px[(static_cast<size_t>(719) * 1280 + 1279) * 4];
    EXPECT_EQ(p[0], 1279 / 5);
    EXPECT_EQ(p[1], 719 / 3);
    EXPECT_EQ(p[2], 120);
    EXPECT_EQ(p[3], 255);
}

}  // namespace
}  // namespace brinvel
