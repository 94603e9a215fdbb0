#include "asistente/ia.hpp"

#include "asistente/proveedor.hpp"
#include "estado/conversacion.hpp"

#include <utility>

namespace brinvel {

namespace {

using json = nlohmann::json;

constexpr std::string_view NOTA_CORTADA = "\n\n[respuesta cortada por largo]";
constexpr std::string_view DESCRIPCION_COMANDO =
    "Ejecuta un comando en el equipo asistido y devuelve su salida (stdout y stderr juntos) y su código de salida.";

bool es_2xx(long estado) { return estado >= 200 && estado <= 299; }

const json* campo(const json& objeto, std::string_view clave) {
    if (!objeto.is_object()) return nullptr;
    auto it = objeto.find(clave);
    return it == objeto.end() ? nullptr : &*it;
}

json herramientas_claude() {
    json ver = {
        {"additionalProperties", false},
        {"properties",
         {{"motivo",
           {{"description", "Por qué necesitas ver la pantalla, en una frase para el técnico."}, {"type", "string"}}}}},
        {"required", {"motivo"}},
        {"type", "object"}};
    return json::array({{{"description", DESCRIPCION_COMANDO},
                         {"input_schema", esquema_comando()},
                         {"name", "ejecutar_comando"},
                         {"strict", true}},
                        {{"description",
                          "Pide al técnico una captura de la pantalla del equipo asistido. Úsala sólo si el texto de "
                          "los comandos no basta; el técnico puede negarse."},
                         {"input_schema", std::move(ver)},
                         {"name", "ver_pantalla"},
                         {"strict", true}}});
}

// The network part both protocols share: client, send, and the contact error.
boost::asio::awaitable<Resultado<RespuestaHttp>> intercambiar(PoolBloqueante& pool, Proveedor proveedor,
                                                              std::string ruta, std::string cuerpo,
                                                              Resultado<std::vector<std::string>> cabeceras,
                                                              std::chrono::milliseconds limite) {
    GuardiaCancelacion cancelacion;
    auto base = url_proveedor(proveedor);
    if (!base) co_return base.error();
    if (!cabeceras) co_return cabeceras.error();
    auto cliente = cliente_ia(limite, cancelacion.bandera());
    if (!cliente) co_return cliente.error();
    PeticionIa p{*base + ruta, std::move(cuerpo), std::move(*cabeceras)};
    auto r = co_await enviar_ia(pool, std::move(*cliente), std::move(p));
    if (!r) {
        const char* nombre = proveedor == Proveedor::DeepSeek ? "DeepSeek" : "Anthropic";
        co_return Error(r.error().mostrar()).contexto(std::string("No se pudo contactar a ") + nombre);
    }
    co_return std::move(*r);
}

}  // namespace

json cuerpo_claude(const Conversacion& c) {
    const std::string modelo = modelo_o_predeterminado(c);
    json cuerpo = {{"max_tokens", MAXIMO_TOKENS},
                   {"messages", json(c.mensajes)},
                   {"model", modelo},
                   {"system", prompt_sistema(false, c.unix, c.equipo)},
                   {"thinking", {{"type", "adaptive"}}},
                   {"tools", herramientas_claude()}};
    if (modelo_con_reserva(modelo)) cuerpo["fallbacks"] = "default";
    return cuerpo;
}

Resultado<RespuestaIa> interpretar_claude(Conversacion& c, const RespuestaHttp& r) {
    const json cuerpo = leer_json(r.cuerpo);
    if (!es_2xx(r.estado)) return Error(mensaje_error_api(Proveedor::Claude, r.estado, detalle_de_error(cuerpo)));
    // A page that is not a message (a proxy's, say) would store an empty
    // assistant turn that the provider refuses in every later request.
    if (!cuerpo.is_object()) return Error("Claude (Anthropic) no devolvió respuesta.");
    const std::string parada = texto_de(cuerpo, "stop_reason");
    if (parada == "refusal") return Error("Claude no quiso responder a eso. Reformule la petición.");
    const json* contenido = campo(cuerpo, "content");
    json lista = contenido && contenido->is_array() ? *contenido : json::array();

    RespuestaIa respuesta;
    for (const json& bloque : lista) {
        const std::string tipo = texto_de(bloque, "type");
        if (tipo == "text") {
            if (!respuesta.texto.empty()) respuesta.texto += "\n\n";
            respuesta.texto += texto_de(bloque, "text");
        } else if (tipo == "tool_use") {
            const std::string nombre = texto_de(bloque, "name");
            if (nombre != "ejecutar_comando" && nombre != "ver_pantalla") continue;
            const json* entrada = campo(bloque, "input");
            const json vacio = json::object();
            const json& e = entrada ? *entrada : vacio;
            respuesta.peticiones.push_back(PeticionHerramienta{texto_de(bloque, "id"), texto_de(e, "comando"),
                                                               texto_de(e, "motivo"), nombre == "ver_pantalla"});
        }
    }
    if (parada == "max_tokens" && respuesta.peticiones.empty()) respuesta.texto += NOTA_CORTADA;
    // An empty assistant turn is refused by the provider in every later request.
    if (!lista.empty()) c.mensajes.push_back(json{{"role", "assistant"}, {"content", std::move(lista)}});
    return respuesta;
}

json cuerpo_deepseek(const Conversacion& c) {
    json mensajes = json::array();
    mensajes.push_back({{"role", "system"}, {"content", prompt_sistema(true, c.unix, c.equipo)}});
    for (const json& m : c.mensajes) {
        // After an error or a stop the user turn stays; the reasoning model
        // refuses two user messages in a row, so they travel as one.
        json& ultimo = mensajes.back();
        if (texto_de(m, "role") == "user" && texto_de(ultimo, "role") == "user" && m["content"].is_string() &&
            ultimo["content"].is_string()) {
            ultimo["content"] = ultimo["content"].get<std::string>() + "\n\n" + m["content"].get<std::string>();
            continue;
        }
        mensajes.push_back(m);
    }
    json herramienta = {
        {"function",
         {{"description", DESCRIPCION_COMANDO}, {"name", "ejecutar_comando"}, {"parameters", esquema_comando()}}},
        {"type", "function"}};
    return {{"messages", std::move(mensajes)},
            {"model", modelo_o_predeterminado(c)},
            {"tools", json::array({std::move(herramienta)})}};
}

Resultado<RespuestaIa> interpretar_deepseek(Conversacion& c, const RespuestaHttp& r) {
    const json cuerpo = leer_json(r.cuerpo);
    if (!es_2xx(r.estado)) return Error(mensaje_error_api(Proveedor::DeepSeek, r.estado, detalle_de_error(cuerpo)));
    const json* opciones = campo(cuerpo, "choices");
    const json* mensaje = nullptr;
    if (opciones && opciones->is_array() && !opciones->empty()) mensaje = campo(opciones->front(), "message");
    if (!mensaje || mensaje->is_null()) return Error("DeepSeek no devolvió respuesta.");

    const json* contenido = campo(*mensaje, "content");
    const json* llamadas = campo(*mensaje, "tool_calls");
    json guardado = {{"role", "assistant"}, {"content", contenido ? *contenido : json()}};
    if (llamadas && llamadas->is_array()) guardado["tool_calls"] = *llamadas;
    c.mensajes.push_back(std::move(guardado));

    RespuestaIa respuesta;
    respuesta.texto = texto_de(*mensaje, "content");
    if (llamadas && llamadas->is_array()) {
        for (const json& llamada : *llamadas) {
            const json* funcion = campo(llamada, "function");
            if (!funcion || texto_de(*funcion, "name") != "ejecutar_comando") continue;
            const json* a = campo(*funcion, "arguments");
            const json argumentos = leer_json(a && a->is_string() ? a->get<std::string>() : std::string("{}"));
            respuesta.peticiones.push_back(PeticionHerramienta{texto_de(llamada, "id"), texto_de(argumentos, "comando"),
                                                               texto_de(argumentos, "motivo"), false});
        }
    }
    return respuesta;
}

boost::asio::awaitable<Resultado<RespuestaIa>> pedir_claude(PoolBloqueante& pool, Conversacion& c,
                                                            std::chrono::milliseconds limite) {
    const std::string modelo = modelo_o_predeterminado(c);
    auto cabeceras = cabeceras_anthropic(c.llave);
    if (cabeceras && modelo_con_reserva(modelo)) cabeceras->push_back("anthropic-beta: " + std::string(BETA_RESERVA));
    auto r = co_await intercambiar(pool, Proveedor::Claude, "/v1/messages", volcar(cuerpo_claude(c)),
                                   std::move(cabeceras), limite);
    if (!r) co_return r.error();
    co_return interpretar_claude(c, *r);
}

boost::asio::awaitable<Resultado<RespuestaIa>> pedir_deepseek(PoolBloqueante& pool, Conversacion& c,
                                                              std::chrono::milliseconds limite) {
    auto r = co_await intercambiar(pool, Proveedor::DeepSeek, "/chat/completions", volcar(cuerpo_deepseek(c)),
                                   cabeceras_deepseek(c.llave), limite);
    if (!r) co_return r.error();
    co_return interpretar_deepseek(c, *r);
}

boost::asio::awaitable<Resultado<RespuestaIa>> pedir_ia(PoolBloqueante& pool, Conversacion& c,
                                                        std::chrono::milliseconds limite) {
    if (c.proveedor == Proveedor::DeepSeek) co_return co_await pedir_deepseek(pool, c, limite);
    co_return co_await pedir_claude(pool, c, limite);
}

}  // namespace brinvel
