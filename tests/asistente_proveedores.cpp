// Both provider protocols: the request bytes and headers, the reading of
// replies and errors, and the network edges, against a fake HTTPS provider
// on loopback.
#include "apoyo/ca_extra.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/url_proveedor.hpp"
#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "asistente/ia.hpp"
#include "asistente/proveedor.hpp"
#include "dobles/proveedor_falso.hpp"
#include "estado/conversacion.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>

using namespace brinvel;
using namespace std::chrono_literals;
using json = nlohmann::json;
using prueba::falsa;
using prueba::ProveedorFalso;
using prueba::RespuestaFalsa;

namespace {

template <class T>
T correr(Runtime& rt, boost::asio::awaitable<T> a) {
    return boost::asio::co_spawn(rt.ejecutor(), std::move(a), boost::asio::use_future).get();
}

std::unique_ptr<Conversacion> conversacion(Proveedor p, std::string modelo = "") {
    auto r = std::make_unique<Conversacion>();
    Conversacion& c = *r;
    c.proveedor = p;
    c.modelo = std::move(modelo);
    c.llave = "sk-prueba-123";
    c.equipo = "Caja 3";
    c.unix = true;
    c.mensajes.push_back({{"role", "user"}, {"content", json::array({{{"type", "text"}, {"text", "hola"}}})}});
    return r;
}

RespuestaHttp http(long estado, std::string cuerpo) { return RespuestaHttp{estado, std::move(cuerpo)}; }

// A reply that never comes.
RespuestaFalsa retenida(const ProveedorFalso::Peticion&) {
    RespuestaFalsa r;
    r.retener = true;
    return r;
}

class Proveedores : public ::testing::Test {
protected:
    void SetUp() override { prueba::certificados_de_prueba(); }

    Resultado<RespuestaIa> pedir(Conversacion& c, std::chrono::milliseconds limite = 30s) {
        return correr(rt, pedir_ia(rt.bloqueante(), c, limite));
    }

    Runtime rt{2};
    prueba::EntornoAislado entorno;
};

// Anthropic's documented reply shape: thinking with signature, text, tool use.
const char* RESPUESTA_CLAUDE = R"({
  "id": "msg_01", "type": "message", "role": "assistant", "model": "claude-opus-5",
  "content": [
    {"type": "thinking", "thinking": "Reviso el disco.", "signature": "EqQBCgIYAhIM"},
    {"type": "text", "text": "Voy a revisar el disco."},
    {"type": "tool_use", "id": "toolu_01", "name": "ejecutar_comando",
     "input": {"comando": "df -h", "motivo": "Ver el espacio libre."}}
  ],
  "stop_reason": "tool_use", "stop_sequence": null,
  "usage": {"input_tokens": 812, "output_tokens": 64}
})";

const char* RESPUESTA_DEEPSEEK = R"({
  "id": "c1", "object": "chat.completion", "created": 1700000000, "model": "deepseek-chat",
  "choices": [{"index": 0, "finish_reason": "tool_calls", "message": {
    "role": "assistant", "content": null,
    "tool_calls": [
      {"id": "call_1", "type": "function", "function": {"name": "ejecutar_comando",
       "arguments": "{\"comando\": \"uptime\", \"motivo\": \"Ver la carga.\"}"}},
      {"id": "call_2", "type": "function", "function": {"name": "ejecutar_comando",
       "arguments": "{\"comando\": \"free -m\", \"motivo\": \"Ver memoria.\"} x"}},
      {"id": "call_3", "type": "function", "function": {"name": "ejecutar_comandos", "arguments": "{}"}},
      {"id": "call_4", "type": "function", "function": {"name": "ejecutar_comando"}}
    ]}}],
  "usage": {"prompt_tokens": 10, "completion_tokens": 5, "total_tokens": 15}
})";

TEST_F(Proveedores, ClaudeEnviaCuerpoYCabecerasExactos) {
    ProveedorFalso falso([](const auto&) { return falsa(200, RESPUESTA_CLAUDE); });
    prueba::UrlProveedor url_claude(Proveedor::Claude, falso.base() + "/");
    auto pc = conversacion(Proveedor::Claude, "  claude-opus-5-20260101 ");
    auto& c = *pc;
    const auto antes = c.mensajes;
    auto r = pedir(c);
    ASSERT_TRUE(r) << r.error().mostrar();

    auto p = falso.peticiones().at(0);
    EXPECT_EQ(p.method_string(), "POST");
    EXPECT_EQ(p.target(), "/v1/messages");
    EXPECT_EQ(p["x-api-key"], "sk-prueba-123");
    EXPECT_EQ(p["anthropic-version"], "2023-06-01");
    EXPECT_EQ(p["anthropic-beta"], "server-side-fallback-2026-07-01");
    EXPECT_EQ(p["User-Agent"], "Brinvel/1.0.3");
    EXPECT_EQ(p["Content-Type"], "application/json");
    EXPECT_EQ(p.find("Expect"), p.end());
    EXPECT_EQ(p.find("Authorization"), p.end());

    const std::string& b = p.body();
    const std::vector<std::string> orden = {"\"fallbacks\":\"default\"",
                                            "\"max_tokens\":16000",
                                            "\"messages\":",
                                            "\"model\":\"claude-opus-5-20260101\"",
                                            "\"system\":",
                                            "\"thinking\":{\"type\":\"adaptive\"}",
                                            "\"tools\":[{\"description\":",
                                            "\"input_schema\":{\"additionalProperties\":false",
                                            "\"name\":\"ejecutar_comando\",\"strict\":true}"};
    size_t desde = 0;
    for (const auto& trozo : orden) {
        size_t en = b.find(trozo, desde);
        ASSERT_NE(en, std::string::npos) << trozo << "\n" << b;
        desde = en + trozo.size();
    }
    json cuerpo = json::parse(b);
    EXPECT_EQ(cuerpo["messages"], json(antes));
    EXPECT_EQ(cuerpo["system"], prompt_sistema(false, true, "Caja 3"));
    EXPECT_EQ(cuerpo["tools"][1]["name"], "ver_pantalla");
    EXPECT_EQ(cuerpo["tools"][1]["input_schema"]["required"], json::array({"motivo"}));

    EXPECT_EQ(r->texto, "Voy a revisar el disco.");
    ASSERT_EQ(r->peticiones.size(), 1u);
    EXPECT_EQ(r->peticiones[0], (PeticionHerramienta{"toolu_01", "df -h", "Ver el espacio libre.", false}));
    ASSERT_EQ(c.mensajes.size(), 2u);
    EXPECT_EQ(c.mensajes[1]["content"].size(), 3u);  // the thinking block and its signature are kept
    EXPECT_EQ(c.mensajes[1]["content"][0]["signature"], "EqQBCgIYAhIM");
}

TEST_F(Proveedores, ModeloYReserva) {
    struct Caso {
        std::string modelo;
        std::string enviado;
        bool reserva;
    };
    for (const auto& caso : std::vector<Caso>{{"", "claude-opus-5", true},
                                              {"  ", "claude-opus-5", true},
                                              {" claude-fable-5x ", "claude-fable-5x", true},
                                              {"claude-opus-4-1", "claude-opus-4-1", false},
                                              {"claude-opus", "claude-opus", false}}) {
        auto pc = conversacion(Proveedor::Otro, caso.modelo);
        auto& c = *pc;
        json cuerpo = cuerpo_claude(c);
        EXPECT_EQ(cuerpo["model"], caso.enviado);
        EXPECT_EQ(cuerpo.contains("fallbacks"), caso.reserva) << caso.modelo;
    }
    EXPECT_EQ(cuerpo_deepseek(*conversacion(Proveedor::DeepSeek, ""))["model"], "deepseek-chat");
}

TEST_F(Proveedores, LecturaDeRespuestasClaude) {
    struct Caso {
        std::string nombre;
        RespuestaHttp http;
        std::string texto;  // or the error's text
        size_t peticiones;
        bool error;
        size_t guardados;  // messages after the call (1 before)
    };
    const std::vector<Caso> casos = {
        {"dos textos",
         http(200, R"({"content":[{"type":"text","text":"A"},{"type":"text","text":"B"}],"stop_reason":"end_turn"})"),
         "A\n\nB", 0, false, 2},
        {"texto vacío primero", http(200, R"({"content":[{"type":"text","text":""},{"type":"text","text":"B"}]})"), "B",
         0, false, 2},
        {"captura",
         http(200, R"({"content":[{"type":"tool_use","id":"t","name":"ver_pantalla","input":{"motivo":"m"}}]})"), "", 1,
         false, 2},
        {"otra herramienta",
         http(200,
              R"({"content":[{"type":"tool_use","id":"t","name":"borrar","input":{}},{"type":"text","text":"x"}]})"),
         "x", 0, false, 2},
        {"cortada sin herramientas", http(200, R"({"content":[],"stop_reason":"max_tokens"})"),
         "\n\n[respuesta cortada por largo]", 0, false, 1},
        {"cortada con texto", http(200, R"({"content":[{"type":"text","text":"T"}],"stop_reason":"max_tokens"})"),
         "T\n\n[respuesta cortada por largo]", 0, false, 2},
        {"cortada con herramienta",
         http(
             200,
             R"({"content":[{"type":"text","text":"T"},{"type":"tool_use","id":"t","name":"ejecutar_comando","input":{"comando":"ls"}}],"stop_reason":"max_tokens"})"),
         "T", 1, false, 2},
        {"contenido vacío", http(200, R"({"content":[],"stop_reason":"end_turn"})"), "", 0, false, 1},
        {"sin contenido", http(200, R"({"stop_reason":"end_turn"})"), "", 0, false, 1},
        {"rechazo", http(200, R"({"content":[{"type":"text","text":"no"}],"stop_reason":"refusal"})"),
         "Claude no quiso responder a eso. Reformule la petición.", 0, true, 1},
        {"html 2xx", http(200, "<html>proxy</html>"), "Claude (Anthropic) no devolvió respuesta.", 0, true, 1},
        {"json con basura", http(200, R"({"content":[]} x)"), "Claude (Anthropic) no devolvió respuesta.", 0, true, 1},
        {"401", http(401, R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}})"),
         "La API key de Claude (Anthropic) no es válida o no tiene permiso. Revísela en Ajustes → Asistente de IA.", 0,
         true, 1},
        {"402", http(402, ""), "Su cuenta de Claude (Anthropic) no tiene saldo. Recárguela con el proveedor.", 0, true,
         1},
        {"403", http(403, "nada"),
         "La API key de Claude (Anthropic) no es válida o no tiene permiso. Revísela en Ajustes → Asistente de IA.", 0,
         true, 1},
        {"404", http(404, R"({"type":"error","error":{"type":"not_found_error","message":"model: claude-x"}})"),
         "Ese modelo no existe en Claude (Anthropic) o su cuenta no tiene acceso: model: claude-x", 0, true, 1},
        {"418", http(418, "<teapot>"), "Error de Claude (Anthropic) (418): ", 0, true, 1},
        {"429", http(429, ""),
         "Límite de uso de Claude (Anthropic) alcanzado. Espere un momento o revise su saldo con el proveedor.", 0,
         true, 1},
        {"500", http(500, ""), "Claude (Anthropic) está saturado o falló. Intente de nuevo en un momento.", 0, true, 1},
        {"529", http(529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
         "Claude (Anthropic) está saturado o falló. Intente de nuevo en un momento.", 0, true, 1},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        auto pc = conversacion(Proveedor::Claude);
        auto& c = *pc;
        auto r = interpretar_claude(c, caso.http);
        ASSERT_EQ(!r, caso.error);
        if (r) {
            EXPECT_EQ(r->texto, caso.texto);
            EXPECT_EQ(r->peticiones.size(), caso.peticiones);
        } else {
            EXPECT_EQ(r.error().mostrar(), caso.texto);
        }
        EXPECT_EQ(c.mensajes.size(), caso.guardados);
    }
    auto pc = conversacion(Proveedor::Claude);
    auto& c = *pc;
    auto r = interpretar_claude(
        c, http(200, R"({"content":[{"type":"tool_use","id":"t","name":"ver_pantalla","input":{"motivo":"m"}}]})"));
    EXPECT_EQ(r->peticiones.at(0), (PeticionHerramienta{"t", "", "m", true}));
}

TEST_F(Proveedores, LecturaDeRespuestasDeepSeek) {
    auto pc = conversacion(Proveedor::DeepSeek);
    auto& c = *pc;
    auto r = interpretar_deepseek(c, http(200, RESPUESTA_DEEPSEEK));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->texto, "");
    ASSERT_EQ(r->peticiones.size(), 3u);
    EXPECT_EQ(r->peticiones[0], (PeticionHerramienta{"call_1", "uptime", "Ver la carga.", false}));
    EXPECT_EQ(r->peticiones[1], (PeticionHerramienta{"call_2", "", "", false}));  // trailing characters
    EXPECT_EQ(r->peticiones[2], (PeticionHerramienta{"call_4", "", "", false}));  // no arguments
    ASSERT_EQ(c.mensajes.size(), 2u);
    EXPECT_TRUE(c.mensajes[1]["content"].is_null());
    EXPECT_EQ(c.mensajes[1]["tool_calls"].size(), 4u);

    struct Caso {
        std::string nombre;
        RespuestaHttp http;
        std::string error;
    };
    for (const auto& caso : std::vector<Caso>{
             {"sin opciones", http(200, R"({"choices":[]})"), "DeepSeek no devolvió respuesta."},
             {"opciones no lista", http(200, R"({"choices":{}})"), "DeepSeek no devolvió respuesta."},
             {"mensaje nulo", http(200, R"({"choices":[{"message":null}]})"), "DeepSeek no devolvió respuesta."},
             {"no json", http(200, "<html>"), "DeepSeek no devolvió respuesta."},
             {"401", http(401, R"({"error":{"message":"Authentication Fails"}})"),
              "La API key de DeepSeek no es válida o no tiene permiso. Revísela en Ajustes → Asistente de IA."},
             {"402", http(402, R"({"error":{"message":"Insufficient Balance"}})"),
              "Su cuenta de DeepSeek no tiene saldo. Recárguela con el proveedor."},
         }) {
        SCOPED_TRACE(caso.nombre);
        auto pc2 = conversacion(Proveedor::DeepSeek);
        auto& c2 = *pc2;
        auto r2 = interpretar_deepseek(c2, caso.http);
        ASSERT_FALSE(r2);
        EXPECT_EQ(r2.error().mostrar(), caso.error);
        EXPECT_EQ(c2.mensajes.size(), 1u);
    }
    auto pc3 = conversacion(Proveedor::DeepSeek);
    auto& c3 = *pc3;
    auto r3 =
        interpretar_deepseek(c3, http(200, R"({"choices":[{"message":{"role":"assistant","content":"Listo."}}]})"));
    EXPECT_EQ(r3->texto, "Listo.");
    EXPECT_FALSE(c3.mensajes[1].contains("tool_calls"));
}

TEST_F(Proveedores, DeepSeekEnviaCuerpoYUneTurnosSeguidos) {
    ProveedorFalso falso(
        [](const auto&) { return falsa(200, R"({"choices":[{"message":{"role":"assistant","content":"ok"}}]})"); });
    prueba::UrlProveedor url_deepseek(Proveedor::DeepSeek, falso.base());
    Conversacion c;
    c.proveedor = Proveedor::DeepSeek;
    c.llave = "sk-ds";
    c.equipo = "PC";
    c.mensajes = {{{"role", "user"}, {"content", "uno"}}, {{"role", "user"}, {"content", "dos"}}};
    const auto antes = c.mensajes;
    auto r = pedir(c);
    ASSERT_TRUE(r) << r.error().mostrar();
    auto p = falso.peticiones().at(0);
    EXPECT_EQ(p.target(), "/chat/completions");
    EXPECT_EQ(p["Authorization"], "Bearer sk-ds");
    EXPECT_EQ(p.find("x-api-key"), p.end());
    EXPECT_EQ(p.find("Expect"), p.end());
    const json cuerpo = json::parse(p.body());
    const json esperado = {
        {"messages", json::array({{{"content", prompt_sistema(true, false, "PC")}, {"role", "system"}},
                                  {{"content", "uno\n\ndos"}, {"role", "user"}}})},
        {"model", "deepseek-chat"},
        {"tools", json::array({{{"function",
                                 {{"description",
                                   "Ejecuta un comando en el equipo asistido y devuelve su salida (stdout y stderr "
                                   "juntos) y su código de salida."},
                                  {"name", "ejecutar_comando"},
                                  {"parameters", esquema_comando()}}},
                                {"type", "function"}}})}};
    EXPECT_EQ(p.body(), esperado.dump());
    EXPECT_EQ(cuerpo, esperado);
    // The stored list keeps both user turns.
    EXPECT_EQ(std::vector<json>(c.mensajes.begin(), c.mensajes.begin() + 2), antes);
}

TEST_F(Proveedores, NoSigueRedirecciones) {
    ProveedorFalso segundo([](const auto&) { return falsa(200, RESPUESTA_CLAUDE); });
    ProveedorFalso primero([&](const auto&) {
        auto r = falsa(302, "");
        r.cabeceras.emplace_back("Location", segundo.base() + "/v1/messages");
        return r;
    });
    prueba::UrlProveedor url_claude(Proveedor::Claude, primero.base());
    auto c = conversacion(Proveedor::Claude);
    auto r = pedir(*c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mostrar(), "Error de Claude (Anthropic) (302): ");
    EXPECT_TRUE(segundo.peticiones().empty());
}

TEST_F(Proveedores, SoloHttps) {
    prueba::UrlProveedor url_deepseek(Proveedor::DeepSeek, "http://127.0.0.1:9");
    auto c = conversacion(Proveedor::DeepSeek);
    auto r = pedir(*c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mostrar(), "dirección del proveedor no válida (se requiere https): http://127.0.0.1:9");
}

TEST_F(Proveedores, LlaveConCaracteresNoValidos) {
    ProveedorFalso falso([](const auto&) { return falsa(200, RESPUESTA_CLAUDE); });
    prueba::UrlProveedor url_claude(Proveedor::Claude, falso.base());
    for (std::string llave : {"sk-a\r\nX-Otra: 1", "sk a", "sk-ñ", ""}) {
        auto pc = conversacion(Proveedor::Claude);
        auto& c = *pc;
        c.llave = llave;
        auto r = pedir(c);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().mostrar(), "la API key tiene caracteres no válidos");
    }
    EXPECT_TRUE(falso.peticiones().empty());
}

// A cut body, an untrusted certificate and the time limit all read as no contact.
TEST_F(Proveedores, ErroresDeContacto) {
    struct Caso {
        std::string nombre;
        ProveedorFalso::Responder responder;
        bool sin_ca;  // the test CA is not trusted
        std::chrono::milliseconds limite;
        bool llega;  // the request reaches the provider
    };
    const std::vector<Caso> casos = {
        {"cuerpo cortado",
         [](const auto&) {
             RespuestaFalsa r = falsa(200, R"({"content":[{"type":"text")");
             r.cortar = true;
             return r;
         },
         false, 30s, true},
        {"límite de tiempo", retenida, false, 1s, true},
        {"certificado no confiable", [](const auto&) { return falsa(200, RESPUESTA_CLAUDE); }, true, 30s, false},
    };
    const std::optional<std::string> ca_prueba = ca_extra_http();
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        ProveedorFalso falso(caso.responder);
        prueba::UrlProveedor url_claude(Proveedor::Claude, falso.base());
        prueba::CaExtraFijada ca_caso(caso.sin_ca ? std::nullopt : ca_prueba);
        auto c = conversacion(Proveedor::Claude);
        auto r = pedir(*c, caso.limite);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().mostrar().starts_with("No se pudo contactar a Anthropic: ")) << r.error().mostrar();
        EXPECT_EQ(c->mensajes.size(), 1u);
        if (!caso.llega) {
            EXPECT_TRUE(falso.peticiones().empty());
        }
    }
}

TEST_F(Proveedores, AbortarLaTareaCierraLaConexion) {
    ProveedorFalso falso(retenida);
    prueba::UrlProveedor url_claude(Proveedor::Claude, falso.base());
    std::shared_ptr<Conversacion> c = conversacion(Proveedor::Claude);
    auto cuerpo = [](PoolBloqueante& pool, std::shared_ptr<Conversacion> c) -> boost::asio::awaitable<void> {
        (void)co_await pedir_ia(pool, *c, std::chrono::milliseconds(LIMITE_IA));
    };
    Tarea t = lanzar(rt.ejecutor(), cuerpo(rt.bloqueante(), c));
    ASSERT_TRUE(falso.esperar(1));
    t.abortar();
    // The default limit is 300 s; only the cancel flag can close it this soon.
    EXPECT_TRUE(falso.esperar_cierre(5s));
}

TEST_F(Proveedores, CuerpoGrandeSinEsperarContinue) {
    ProveedorFalso falso([](const auto&) { return falsa(200, R"({"content":[{"type":"text","text":"ok"}]})"); });
    prueba::UrlProveedor url_claude(Proveedor::Claude, falso.base());
    auto pc = conversacion(Proveedor::Claude);
    auto& c = *pc;
    std::vector<uint8_t> jpeg(1500000, 0xAB);
    c.mensajes[0]["content"].push_back(bloque_imagen(jpeg));
    auto r = pedir(c);
    ASSERT_TRUE(r) << r.error().mostrar();
    const auto peticion = falso.peticiones().at(0);
    EXPECT_GT(peticion.body().size(), 2000000u);
    // libcurl asks a body this big to wait for "100 Continue", which this
    // provider never sends: the upload would stall a second first.
    EXPECT_EQ(peticion.find(boost::beast::http::field::expect), peticion.end())
        << peticion[boost::beast::http::field::expect];
}

TEST(ProveedoresAyudas, BloqueImagenYTextosDeEstado) {
    const std::vector<uint8_t> datos = {0xFF, 0xD8, 0xFF, 0xFB, 0x01};
    EXPECT_EQ(
        bloque_imagen(datos),
        json::parse(R"({"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"/9j/+wE="}})"));
    EXPECT_EQ(mensaje_error_api(Proveedor::Otro, 404, "x"),
              "Ese modelo no existe en Claude (Anthropic) o su cuenta no tiene acceso: x");
    EXPECT_EQ(mensaje_error_api(Proveedor::DeepSeek, 503, ""),
              "DeepSeek está saturado o falló. Intente de nuevo en un momento.");
    EXPECT_EQ(mensaje_error_api(Proveedor::DeepSeek, 400, "bad"), "Error de DeepSeek (400): bad");
    const std::string p = prompt_sistema(true, false, "X");
    EXPECT_TRUE(p.starts_with(
        "Eres el asistente de un técnico de soporte que atiende de forma remota al equipo «X» con Brinvel."));
    EXPECT_NE(p.find("se ejecutan en PowerShell (Windows)."), std::string::npos);
    EXPECT_NE(p.find("\n\nTrabajas sólo con texto"), std::string::npos);
    EXPECT_FALSE(p.ends_with("\n"));
}

}  // namespace
