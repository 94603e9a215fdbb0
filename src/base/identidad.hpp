// Identities people read and type: the 12-symbol codes derived from a public
// key, the full address (the key in z-base-32) and the byte encodings behind them.
#pragma once

#include "base/error.hpp"
#include "base/llave_publica.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

// Symbols of codes and session keys; a symbol's position is its base-46 digit.
inline constexpr std::string_view ALFABETO = "ABCDEFGHJKLMNPQRSTUVWXYZabdefghjmnqrty23456789";

// First bytes hashed for every code.
inline constexpr std::string_view PREFIJO_CODIGO = "brinvel/codigo/3";

// Alphabet of the full address.
inline constexpr std::string_view ALFABETO_ZBASE32 = "ybndrfg8ejkmcpqxot1uwisza345h769";

inline constexpr size_t LARGO_CODIGO = 12;
inline constexpr uint8_t VARIANTES = 16;

// The code of `llave` with `variante`: 12 symbols, least significant digit first.
std::string codigo_de_llave(const LlavePublica& llave, uint8_t variante);

// True when `texto` is byte for byte the code of `llave` for some variant 0..15.
bool comprobar_codigo(const LlavePublica& llave, std::string_view texto);

// Runs of three characters (not bytes) joined by "-".
std::string agrupar_codigo(std::string_view texto);

// `texto` without spaces and hyphens, unchecked.
std::string limpiar_codigo(std::string_view texto);

// The 12-symbol code a typed text holds, if it holds one.
std::optional<std::string> normalizar_codigo(std::string_view texto);

// The full address: 52 lower-case z-base-32 symbols.
std::string direccion_de_llave(const LlavePublica& llave);

// Whether the 32 bytes decode as an Ed25519 point (canonical y, x recoverable).
// Unlike a subgroup check, small-order points such as all zeros pass.
bool es_llave_valida(const LlavePublica& llave);

// A typed full address in z-base-32, 64 hex digits or base32.
Resultado<LlavePublica> leer_direccion(std::string_view texto);

// z-base-32 and RFC 4648 base32 without padding; the unused bits must be zero.
std::optional<std::string> decodificar_base32(std::string_view texto, std::string_view alfabeto);
std::string codificar_base32(const uint8_t* datos, size_t largo, std::string_view alfabeto);

// Lower-case hexadecimal.
std::string a_hex(const uint8_t* datos, size_t largo);
template <size_t N>
std::string a_hex(const std::array<uint8_t, N>& a) {
    return a_hex(a.data(), N);
}
inline std::string a_hex(const LlavePublica& llave) { return a_hex(llave.data(), llave.size()); }
std::optional<std::string> de_hex(std::string_view texto);

}  // namespace brinvel
