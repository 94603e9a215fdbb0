#include "asistente/proveedor.hpp"

#include "asincronia/bloqueante.hpp"
#include "base/texto.hpp"
#include "estado/conversacion.hpp"

#include <sodium.h>

#include <mutex>
#include <utility>

namespace brinvel {

Resultado<ClienteHttp> cliente_ia(std::chrono::milliseconds limite, std::shared_ptr<std::atomic<bool>> cancelado) {
    OpcionesHttp o;
    o.limite = limite;
    o.solo_https = true;
    o.maximo_respuesta = MAXIMO_RESPUESTA_IA;
    o.cancelado = std::move(cancelado);
    return ClienteHttp::crear(o);
}

namespace {

std::mutex cerrojo_urls;
UrlsProveedores urls_fijadas;

}  // namespace

void fijar_urls_proveedores(UrlsProveedores urls) {
    std::lock_guard l(cerrojo_urls);
    urls_fijadas = std::move(urls);
}

UrlsProveedores urls_proveedores() {
    std::lock_guard l(cerrojo_urls);
    return urls_fijadas;
}

Resultado<std::string> url_proveedor(Proveedor proveedor) {
    const bool deepseek = proveedor == Proveedor::DeepSeek;
    const UrlsProveedores fijadas = urls_proveedores();
    const std::string& propia = deepseek ? fijadas.deepseek : fijadas.anthropic;
    std::string url = !propia.empty() ? propia : (deepseek ? BRINVEL_DEEPSEEK_URL : BRINVEL_ANTHROPIC_URL);
    if (!url.starts_with("https://")) return Error("dirección del proveedor no válida (se requiere https): " + url);
    while (url.ends_with('/')) url.pop_back();
    return Resultado<std::string>(boost::system::in_place_value, std::move(url));
}

Resultado<std::string> cabecera_llave(std::string_view nombre, std::string_view prefijo, std::string_view llave) {
    if (llave.empty()) return Error("la API key tiene caracteres no válidos");
    for (char c : llave) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E) return Error("la API key tiene caracteres no válidos");
    }
    return Resultado<std::string>(boost::system::in_place_value,
                                  std::string(nombre) + ": " + std::string(prefijo) + std::string(llave));
}

Resultado<std::vector<std::string>> cabeceras_anthropic(std::string_view llave) {
    auto k = cabecera_llave("x-api-key", "", llave);
    if (!k) return k.error();
    return std::vector<std::string>{*k, "anthropic-version: " + std::string(VERSION_ANTHROPIC)};
}

Resultado<std::vector<std::string>> cabeceras_deepseek(std::string_view llave) {
    auto k = cabecera_llave("Authorization", "Bearer ", llave);
    if (!k) return k.error();
    return std::vector<std::string>{*k};
}

std::string modelo_predeterminado(Proveedor proveedor) {
    return proveedor == Proveedor::DeepSeek ? "deepseek-chat" : "claude-opus-5";
}

std::string modelo_o_predeterminado(const Conversacion& c) {
    std::string_view m = recortar(c.modelo);
    return m.empty() ? modelo_predeterminado(c.proveedor) : std::string(m);
}

bool modelo_con_reserva(std::string_view modelo) {
    return modelo.starts_with("claude-opus-5") || modelo.starts_with("claude-fable-5");
}

std::string prompt_sistema(bool solo_texto, bool unix, std::string_view equipo) {
    std::string p = "Eres el asistente de un técnico de soporte que atiende de forma remota al equipo «" +
                    std::string(equipo) +
                    "» con Brinvel. Hablas en español de México, breve y claro, como un colega con experiencia.";
    p += "\n\nTrabaja con la terminal: puedes correr comandos en ese equipo con la herramienta ejecutar_comando; se "
         "ejecutan en ";
    p += unix ? "sh (Linux/macOS)" : "PowerShell (Windows)";
    p += ". Cada comando corre aparte (no se conserva el directorio ni las variables entre comandos), sin ventanas ni "
         "preguntas, con un límite de 60 segundos; usa opciones no interactivas. Los comandos de sólo consulta corren "
         "de inmediato; los que cambian algo esperan la aprobación del técnico, que puede rechazarlos o editarlos. "
         "Antes de un cambio, explica en una frase qué hará y por qué.";
    if (solo_texto)
        p += "\n\nTrabajas sólo con texto: no ves la pantalla y nunca debes suponer lo que hay en ella. Si necesitas "
             "saber algo de ella, pregúntale al técnico.";
    else
        p += "\n\nTrabajas con texto: no ves la pantalla y nunca debes suponer lo que hay en ella. Sólo si la salida "
             "de los comandos de verdad no basta (por ejemplo, un mensaje de error que sólo aparece en una ventana), "
             "pide verla con la herramienta ver_pantalla explicando por qué; el técnico decide si te manda la "
             "captura. El técnico también puede mandarte una por su cuenta.";
    p += "\n\nTrabaja por pasos: primero diagnostica con consultas, luego propone la solución. No borres datos del "
         "usuario, no desactives protecciones de seguridad y no instales nada sin que el técnico lo pida. Si un "
         "comando falla, lee el error y ajusta.";
    return p;
}

nlohmann::json esquema_comando() {
    return {{"additionalProperties", false},
            {"properties",
             {{"comando", {{"description", "El comando exacto a ejecutar."}, {"type", "string"}}},
              {"motivo", {{"description", "Para qué sirve, en una frase para el técnico."}, {"type", "string"}}}}},
            {"required", {"comando", "motivo"}},
            {"type", "object"}};
}

nlohmann::json bloque_imagen(std::span<const uint8_t> jpeg) {
    std::string b64(sodium_base64_ENCODED_LEN(jpeg.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(b64.data(), b64.size(), jpeg.data(), jpeg.size(), sodium_base64_VARIANT_ORIGINAL);
    b64.resize(b64.size() - 1);  // the terminating NUL
    return {{"type", "image"},
            {"source", {{"type", "base64"}, {"media_type", "image/jpeg"}, {"data", std::move(b64)}}}};
}

std::string_view nombre_en_estado(Proveedor proveedor) {
    return proveedor == Proveedor::DeepSeek ? "DeepSeek" : "Claude (Anthropic)";
}

std::string mensaje_error_api(Proveedor proveedor, long estado, std::string_view detalle) {
    const std::string n(nombre_en_estado(proveedor));
    if (estado == 401 || estado == 403)
        return "La API key de " + n + " no es válida o no tiene permiso. Revísela en Ajustes → Asistente de IA.";
    if (estado == 402) return "Su cuenta de " + n + " no tiene saldo. Recárguela con el proveedor.";
    if (estado == 404) return "Ese modelo no existe en " + n + " o su cuenta no tiene acceso: " + std::string(detalle);
    if (estado == 429)
        return "Límite de uso de " + n + " alcanzado. Espere un momento o revise su saldo con el proveedor.";
    if (estado >= 500 && estado <= 599) return n + " está saturado o falló. Intente de nuevo en un momento.";
    return "Error de " + n + " (" + std::to_string(estado) + "): " + std::string(detalle);
}

std::string volcar(const nlohmann::json& valor) {
    return valor.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

nlohmann::json leer_json(std::string_view texto) {
    auto v = nlohmann::json::parse(texto, nullptr, false);
    return v.is_discarded() ? nlohmann::json() : v;
}

std::string texto_de(const nlohmann::json& objeto, std::string_view clave) {
    if (!objeto.is_object()) return {};
    auto it = objeto.find(clave);
    return it != objeto.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string detalle_de_error(const nlohmann::json& cuerpo) {
    if (!cuerpo.is_object()) return {};
    auto it = cuerpo.find("error");
    return it != cuerpo.end() ? texto_de(*it, "message") : std::string();
}

boost::asio::awaitable<Resultado<RespuestaHttp>> enviar_ia(PoolBloqueante& pool, ClienteHttp cliente,
                                                           PeticionIa peticion) {
    auto trabajo = [cliente = std::move(cliente), peticion = std::move(peticion)]() mutable {
        if (peticion.cuerpo) return cliente.post_json(peticion.url, *peticion.cuerpo, peticion.cabeceras);
        return cliente.get(peticion.url, peticion.cabeceras);
    };
    co_return co_await ejecutar_bloqueante(pool, std::move(trabajo));
}

}  // namespace brinvel
