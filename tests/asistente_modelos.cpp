// API key files, the providers' model lists against the fake provider, the
// choice of model and the switch of provider.
#include "apoyo/entorno.hpp"
#include "apoyo/url_proveedor.hpp"
#include "asistente/llave_ia.hpp"
#include "asistente/modelos.hpp"
#include "asistente/proveedor.hpp"
#include "consola/modelos_ia.hpp"
#include "dobles/proveedor_falso.hpp"
#include "estado/conversacion.hpp"
#include "ui/app.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace brinvel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using prueba::falsa;
using prueba::ProveedorFalso;
using prueba::RespuestaFalsa;

namespace {

unsigned permisos(const fs::path& p) {
    struct stat s {};
    ::stat(p.c_str(), &s);
    return s.st_mode & 0777;
}

TEST(LlavesIa, ArchivosPrivadosYSinSaltoDeLinea) {
    prueba::EntornoAislado entorno;
    ASSERT_TRUE(guardar_llave_ia(Proveedor::DeepSeek, "  sk-nueva \n"));
    const auto ruta = ruta_llave_ia(Proveedor::DeepSeek);
    EXPECT_EQ(prueba::leer(ruta), "sk-nueva");
    EXPECT_EQ(permisos(ruta), 0600u);
    EXPECT_EQ(leer_llave_ia(Proveedor::DeepSeek), "sk-nueva");

    const auto otra = ruta_llave_ia(Proveedor::Otro);
    prueba::escribir(otra, "vieja\n");
    fs::permissions(otra, fs::perms(0644));
    ASSERT_TRUE(guardar_llave_ia(Proveedor::Claude, "sk-ant"));
    EXPECT_EQ(prueba::leer(otra), "sk-ant");
    EXPECT_EQ(permisos(otra), 0600u);

    ASSERT_TRUE(quitar_llave_ia(Proveedor::Claude));
    EXPECT_FALSE(fs::exists(otra));
    EXPECT_TRUE(quitar_llave_ia(Proveedor::Claude));  // already gone
}

TEST(LlavesIa, FallasDelSistemaDeArchivos) {
    prueba::EntornoAislado entorno;
    // The data folder's place is taken by a plain file.
    const auto carpeta = ruta_llave_ia(Proveedor::Claude).parent_path();
    prueba::escribir(carpeta, "no soy carpeta");
    auto r = guardar_llave_ia(Proveedor::Claude, "sk-x");
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().mostrar().empty());
    fs::remove(carpeta);

    // A folder named like the key file, with something in it.
    prueba::escribir(ruta_llave_ia(Proveedor::Claude) / "dentro", "x");
    EXPECT_FALSE(quitar_llave_ia(Proveedor::Claude));
}

TEST(LlavesIa, ModoCapturaNoTocaArchivos) {
    prueba::EntornoAislado entorno;
    entorno.modo_captura("1");
    ASSERT_TRUE(guardar_llave_ia(Proveedor::Claude, "sk-x"));
    EXPECT_FALSE(fs::exists(ruta_llave_ia(Proveedor::Claude)));
}

class Listas : public ::testing::Test {
protected:
    void SetUp() override { prueba::certificados_de_prueba(); }
    void listar(std::string llave, Proveedor p, bool validar, std::chrono::milliseconds limite = 30s) {
        boost::asio::co_spawn(rt.ejecutor(),
                              listar_modelos(rt.bloqueante(), std::move(llave), p, validar, modelos, nullptr, limite),
                              boost::asio::use_future)
            .get();
    }
    Runtime rt{2};
    prueba::EntornoAislado entorno;
    std::shared_ptr<ModelosIa> modelos = std::make_shared<ModelosIa>();
};

TEST_F(Listas, AnthropicYDeepSeek) {
    ProveedorFalso anthropic([](const auto&) {
        return falsa(
            200,
            R"({"data":[{"type":"model","id":"claude-opus-5","display_name":"Claude Opus 5","created_at":"2026-01-01T00:00:00Z"},
                                      {"type":"model","display_name":"sin id"},{"id":7},{"id":"claude-haiku-4-5"}],
                               "has_more":false,"first_id":"claude-opus-5","last_id":"claude-haiku-4-5"})");
    });
    ProveedorFalso deepseek([](const auto&) {
        return falsa(200,
                     R"({"object":"list","data":[{"id":"deepseek-chat","object":"model","owned_by":"deepseek"}]})");
    });
    prueba::UrlProveedor url_claude(Proveedor::Claude, anthropic.base());
    prueba::UrlProveedor url_deepseek(Proveedor::DeepSeek, deepseek.base());

    listar("sk-ant-1", Proveedor::Otro, true);
    auto p = anthropic.peticiones().at(0);
    EXPECT_EQ(p.method_string(), "GET");
    EXPECT_EQ(p.target(), "/v1/models?limit=100");
    EXPECT_EQ(p["x-api-key"], "sk-ant-1");
    EXPECT_EQ(p["anthropic-version"], "2023-06-01");
    EXPECT_EQ(modelos->estado.tipo, EstadoModelos::Tipo::Listo);
    EXPECT_EQ(modelos->listas[0], (std::vector<ModeloDisponible>{{"claude-opus-5", "Claude Opus 5"},
                                                                 {"claude-haiku-4-5", "claude-haiku-4-5"}}));
    EXPECT_EQ(modelos->validada, (std::pair<Proveedor, std::string>{Proveedor::Otro, "sk-ant-1"}));

    listar("sk-ds", Proveedor::DeepSeek, false);
    auto q = deepseek.peticiones().at(0);
    EXPECT_EQ(q.target(), "/models");
    EXPECT_EQ(q["Authorization"], "Bearer sk-ds");
    EXPECT_EQ(modelos->listas[1], (std::vector<ModeloDisponible>{{"deepseek-chat", "deepseek-chat"}}));
    EXPECT_EQ(modelos->validada->second, "sk-ant-1");  // not validating: untouched
}

TEST_F(Listas, Errores) {
    struct Caso {
        RespuestaFalsa r;
        std::string error;
    };
    const std::vector<Caso> casos = {
        {falsa(200, R"({"data":[]})"), "La API key funciona, pero Anthropic no ofrece ningún modelo a su cuenta."},
        {falsa(200, R"({"data":[{"display_name":"x"}]})"),
         "La API key funciona, pero Anthropic no ofrece ningún modelo a su cuenta."},
        {falsa(201, R"({"data":[{"id":"a"}]})"), "Error de Claude (Anthropic) (201): "},
        {falsa(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
         "La API key de Claude (Anthropic) no es válida o no tiene permiso. Revísela en Ajustes → Asistente de IA."},
    };
    size_t i = 0;
    ProveedorFalso falso([&](const auto&) { return casos[i].r; });
    prueba::UrlProveedor url_claude(Proveedor::Claude, falso.base());
    modelos->listas[0] = std::vector<ModeloDisponible>{{"previo", "previo"}};
    for (; i < casos.size(); ++i) {
        listar("sk-mala", Proveedor::Claude, true);
        EXPECT_EQ(modelos->estado, (EstadoModelos{EstadoModelos::Tipo::Error, casos[i].error}));
        EXPECT_FALSE(modelos->validada);
        EXPECT_EQ(modelos->listas[0]->at(0).id, "previo");
    }
}

TEST_F(Listas, SinRespuestaATiempo) {
    ProveedorFalso falso([](const auto&) {
        RespuestaFalsa r;
        r.retener = true;
        return r;
    });
    prueba::UrlProveedor url_deepseek(Proveedor::DeepSeek, falso.base());
    listar("sk-ds", Proveedor::DeepSeek, true, 500ms);
    EXPECT_EQ(modelos->estado, (EstadoModelos{EstadoModelos::Tipo::Error,
                                              "No se pudo contactar a DeepSeek. Revise su conexión a internet."}));
}

TEST(ElegirModelo, Tabla) {
    const std::vector<ModeloDisponible> con_ambos = {{"claude-sonnet-5", ""}, {"claude-opus-5", ""}};
    const std::vector<ModeloDisponible> sin_predeterminado = {{"claude-sonnet-5", ""}, {"claude-haiku-4-5", ""}};
    EXPECT_EQ(elegir_modelo(Proveedor::Claude, con_ambos, " claude-sonnet-5 "), "claude-sonnet-5");
    EXPECT_EQ(elegir_modelo(Proveedor::Claude, con_ambos, "claude-x"), "claude-opus-5");
    EXPECT_EQ(elegir_modelo(Proveedor::Claude, sin_predeterminado, ""), "claude-sonnet-5");
    EXPECT_EQ(elegir_modelo(Proveedor::DeepSeek, {}, "x"), "deepseek-chat");
    EXPECT_EQ(elegir_modelo(Proveedor::Otro, {}, ""), "claude-opus-5");
}

TEST(CambiarProveedor, Tabla) {
    struct Caso {
        std::string nombre;
        Proveedor configurado;
        std::string modelo;
        Proveedor elegido;
        std::optional<std::vector<ModeloDisponible>> lista;  // cached list of the chosen provider
        Proveedor proveedor_final;
        std::string modelo_final;
    };
    const std::vector<Caso> casos = {
        {"mismo, modelo listado", Proveedor::Claude, "claude-sonnet-5", Proveedor::Claude,
         std::vector<ModeloDisponible>{{"claude-sonnet-5", ""}, {"claude-opus-5", ""}}, Proveedor::Claude,
         "claude-sonnet-5"},
        {"mismo, modelo ausente", Proveedor::Claude, "viejo", Proveedor::Claude,
         std::vector<ModeloDisponible>{{"claude-opus-5", ""}}, Proveedor::Claude, "claude-opus-5"},
        {"mismo, sin lista", Proveedor::Claude, "viejo", Proveedor::Claude, std::nullopt, Proveedor::Claude, "viejo"},
        {"otro cuenta como Claude", Proveedor::Otro, "m", Proveedor::Claude, std::nullopt, Proveedor::Otro, "m"},
        {"a DeepSeek", Proveedor::Claude, "claude-opus-5", Proveedor::DeepSeek, std::nullopt, Proveedor::DeepSeek, ""},
        {"a DeepSeek con lista", Proveedor::Claude, "claude-opus-5", Proveedor::DeepSeek,
         std::vector<ModeloDisponible>{{"deepseek-reasoner", ""}}, Proveedor::DeepSeek, "deepseek-reasoner"},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        prueba::EntornoAislado entorno;
        Runtime rt(1);
        App app(&rt, Compartido(Estado{}, nullptr), nullptr);
        app.ajustes.ia = {caso.configurado, caso.modelo};
        app.asistente.modelos_ia->listas[indice_lista(caso.elegido)] = caso.lista;
        app.asistente.proveedor_elegido = Proveedor::DeepSeek;
        con_estado(app.compartido, [](Estado& e) { e.asistente.conversacion = std::make_shared<Conversacion>(); });
        cambiar_proveedor(app.entorno(), app.asistente, app.consola, caso.elegido, "sk-1");
        EXPECT_EQ(app.ajustes.ia.proveedor, caso.proveedor_final);
        EXPECT_EQ(app.ajustes.ia.modelo, caso.modelo_final);
        EXPECT_EQ(app.asistente.llave_ia, "sk-1");
        EXPECT_TRUE(app.consola.modo_ia);
        EXPECT_FALSE(app.asistente.proveedor_elegido);
        EXPECT_FALSE(con_estado(app.compartido, [](Estado& e) { return e.asistente.conversacion != nullptr; }));
        auto guardados = leer_ajustes(ruta_ajustes());
        ASSERT_TRUE(guardados);
        EXPECT_EQ(guardados->ia, app.ajustes.ia);
    }
    prueba::EntornoAislado entorno;
    Runtime rt(1);
    App app(&rt, Compartido(Estado{}, nullptr), nullptr);
    cambiar_proveedor(app.entorno(), app.asistente, app.consola, Proveedor::Claude, std::nullopt);
    EXPECT_FALSE(app.consola.modo_ia);
}

}  // namespace
