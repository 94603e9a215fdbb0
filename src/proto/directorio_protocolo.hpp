// Wire format shared by the directory server and its client: HTTPS requests
// with compact JSON bodies.
//
//   POST /v1/registro   {"firma","id","ts","variante","version"}, keys sorted
//       "id" the computer's Ed25519 key in hex, "firma" its signature of
//       texto_firmado(id, variante, ts) in hex, "ts" Unix seconds
//     → 200 {"codigo","variante"}: the code now listed for the key
//     → 409 the code is another key's; 400, 403 or 429 refused
//   GET /v1/equipo/{code}
//     → 200 {"id"}; 404 unknown code; 410 not registered lately; 429 refused
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brinvel {

inline constexpr std::string_view RUTA_REGISTRO = "/v1/registro";
inline constexpr std::string_view RUTA_EQUIPO = "/v1/equipo/";

// The bodies' fields.
inline constexpr const char* CAMPO_FIRMA = "firma";
inline constexpr const char* CAMPO_ID = "id";
inline constexpr const char* CAMPO_TS = "ts";
inline constexpr const char* CAMPO_VARIANTE = "variante";
inline constexpr const char* CAMPO_VERSION = "version";
inline constexpr const char* CAMPO_CODIGO = "codigo";

// "brinvel/registro/2|{id}|{variante}|{ts}".
std::string texto_firmado(std::string_view id_hex, unsigned variante, uint64_t ts);

// The body of a registration.
std::string codificar_registro(std::string_view id_hex, std::string_view firma_hex, uint64_t ts, unsigned variante,
                               std::string_view version);

// The bodies of the two answers.
std::string codificar_registrado(std::string_view codigo, int64_t variante);
std::string codificar_equipo(std::string_view id_hex);

}  // namespace brinvel
