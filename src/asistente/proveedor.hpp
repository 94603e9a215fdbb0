// What the two provider protocols and the model lists share: the HTTPS
// client, the hosts, the system prompt, the command tool's schema, the
// image block and the texts of unsuccessful statuses.
#pragma once

#include "asincronia/runtime.hpp"
#include "base/error.hpp"
#include "estado/ajustes.hpp"
#include "tls/http.hpp"

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

struct Conversacion;

inline constexpr std::chrono::seconds LIMITE_IA{300};
inline constexpr std::chrono::seconds LIMITE_LISTA_MODELOS{15};
inline constexpr size_t MAXIMO_RESPUESTA_IA = 8u << 20;
inline constexpr int MAXIMO_TOKENS = 16000;
inline constexpr std::string_view VERSION_ANTHROPIC = "2023-06-01";
inline constexpr std::string_view BETA_RESERVA = "server-side-fallback-2026-07-01";

// Environment variables that replace the built-in provider hosts (https only).
inline constexpr const char* VARIABLE_ANTHROPIC = "BRINVEL_ANTHROPIC";
inline constexpr const char* VARIABLE_DEEPSEEK = "BRINVEL_DEEPSEEK";

// The hosts that replace the built-in ones ("" keeps it): the program sets
// them once at start from the two variables above.
struct UrlsProveedores {
    std::string anthropic;
    std::string deepseek;
};

void fijar_urls_proveedores(UrlsProveedores urls);

UrlsProveedores urls_proveedores();

// A new HTTPS-only client with the user agent, `limite` per request and an
// 8 MiB answer cap; `cancelado` ends a request in progress.
Resultado<ClienteHttp> cliente_ia(std::chrono::milliseconds limite = LIMITE_IA,
                                  std::shared_ptr<std::atomic<bool>> cancelado = {});

// The provider's base address without a trailing '/': the host set at start
// or the built-in one. Anything but https:// is refused.
Resultado<std::string> url_proveedor(Proveedor proveedor);

// "Name: <prefijo><llave>", refused unless the key is printable ASCII
// without blanks (a hand-edited key file must not add header lines).
Resultado<std::string> cabecera_llave(std::string_view nombre, std::string_view prefijo, std::string_view llave);

// The header lines of an Anthropic request (key, version).
Resultado<std::vector<std::string>> cabeceras_anthropic(std::string_view llave);
Resultado<std::vector<std::string>> cabeceras_deepseek(std::string_view llave);

std::string modelo_predeterminado(Proveedor proveedor);
std::string modelo_o_predeterminado(const Conversacion& conversacion);
bool modelo_con_reserva(std::string_view modelo);
std::string prompt_sistema(bool solo_texto, bool unix, std::string_view equipo);
nlohmann::json esquema_comando();
nlohmann::json bloque_imagen(std::span<const uint8_t> jpeg);

// "Claude (Anthropic)" or "DeepSeek".
std::string_view nombre_en_estado(Proveedor proveedor);
std::string mensaje_error_api(Proveedor proveedor, long estado, std::string_view detalle);

// Serialises with invalid UTF-8 replaced, never throwing.
std::string volcar(const nlohmann::json& valor);
// One JSON value, or null for anything that is not exactly one.
nlohmann::json leer_json(std::string_view texto);
// body → "error" → "message" when it is a text, else "".
std::string detalle_de_error(const nlohmann::json& cuerpo);
// objeto[clave] when it is a text, else "".
std::string texto_de(const nlohmann::json& objeto, std::string_view clave);

// Sets its flag when the awaiting frame unwinds, so that an aborted task
// ends its request on the blocking pool instead of leaving it running.
class GuardiaCancelacion {
public:
    GuardiaCancelacion() : bandera_(std::make_shared<std::atomic<bool>>(false)) {}
    ~GuardiaCancelacion() { bandera_->store(true); }
    GuardiaCancelacion(const GuardiaCancelacion&) = delete;
    GuardiaCancelacion& operator=(const GuardiaCancelacion&) = delete;
    const std::shared_ptr<std::atomic<bool>>& bandera() const { return bandera_; }

private:
    std::shared_ptr<std::atomic<bool>> bandera_;
};

// One request on the blocking pool: a POST of `cuerpo` as JSON, or a GET.
struct PeticionIa {
    std::string url;
    std::optional<std::string> cuerpo;
    std::vector<std::string> cabeceras;
};
boost::asio::awaitable<Resultado<RespuestaHttp>> enviar_ia(PoolBloqueante& pool, ClienteHttp cliente,
                                                           PeticionIa peticion);

}  // namespace brinvel
