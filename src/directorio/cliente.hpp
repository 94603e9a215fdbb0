// The directory client: registering this computer's code and looking up the
// key behind another computer's code.
#pragma once

#include "base/llave_secreta.hpp"
#include "directorio/codigos.hpp"
#include "directorio/en_directorio.hpp"
#include "proto/directorio_protocolo.hpp"
#include "tls/http.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

class PoolBloqueante;

inline constexpr std::chrono::seconds LIMITE_DIRECTORIO{10};
inline constexpr std::string_view VERSION_PROGRAMA = "1.0.3";

// The `directorio` setting trimmed, or `predeterminada` (the configured
// servers' directory) when blank.
std::string url_directorio(std::string_view ajuste, std::string_view predeterminada = BRINVEL_DIRECTORIO_URL);

// A new client for one registration attempt or one lookup.
Resultado<ClienteHttp> cliente_directorio();

Error error_de_consulta(const Error& causa);
Error error_respuesta_invalida();

// ---- Lookup ----

// One GET of `codigo` (normalised) at `base`; the key it answers, checked
// against the code. Blocking.
Resultado<LlavePublica> consultar_codigo(std::string_view base, std::string_view codigo);

// The same on the blocking pool, for tasks.
boost::asio::awaitable<Resultado<LlavePublica>> buscar_en_directorio(PoolBloqueante& pool, std::string base,
                                                                     std::string codigo);

// The key a typed code or full address names: a code goes to the directory,
// anything else is read as a full address; this computer's own key is refused.
boost::asio::awaitable<Resultado<LlavePublica>> resolver_destino(PoolBloqueante& pool, std::string texto,
                                                                 std::string base, LlavePublica propia);

// ---- Registration ----

// The compact JSON body of a registration, keys sorted.
std::string cuerpo_registro(const LlaveSecreta& llave, unsigned variante, uint64_t ts);

enum class Desenlace { Exito, Fallo, Ocupado };

struct Intento {
    Desenlace desenlace = Desenlace::Fallo;
    std::optional<uint8_t> variante;    // confirmed by the directory, 0..15
    std::optional<std::string> codigo;  // confirmed, and a code of our own key
};

// How a registration answer is taken; `propia` is this computer's key.
Intento interpretar_registro(const RespuestaHttp& r, const LlavePublica& propia);

// One registration attempt. Blocking.
Intento intentar_registro(std::string_view base, const LlaveSecreta& llave, uint8_t variante);

// What the registration loop reports; both are called from the loop's task.
struct AvisosRegistro {
    std::function<void(EnDirectorio)> en_directorio;  // Activo or NoDisponible
    std::function<void(std::string)> codigo;          // the computer's code, ungrouped
};

struct OpcionesRegistro {
    std::optional<std::filesystem::path> carpeta;  // of the variant file; the data folder when absent
    std::chrono::milliseconds tras_exito = std::chrono::seconds(300);
    std::chrono::milliseconds tras_fallo = std::chrono::seconds(60);
    bool modo_captura = false;  // screenshot mode: says Activo at once and sends nothing
};

// Consecutive "taken" answers after which the round counts as a failure.
inline constexpr int MAXIMO_OCUPADOS = 16;

// Keeps this computer registered for ever (ends at once in screenshot mode).
boost::asio::awaitable<void> bucle_registro(PoolBloqueante& pool, std::string base, LlaveSecreta llave,
                                            AvisosRegistro avisos, OpcionesRegistro opciones = {});

}  // namespace brinvel
