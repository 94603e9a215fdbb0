// The 12-symbol codes people read out, the full address (a public key in
// z-base-32) and the stored code variant.
#pragma once

#include "estado/error.hpp"

#include "nodo/llave_publica.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

struct Conexion;

// Symbols of codes and session keys; a symbol's position is its base-46 digit.
inline constexpr std::string_view ALFABETO = "ABCDEFGHJKLMNPQRSTUVWXYZabdefghjmnqrty23456789";

// First bytes hashed for every code.
inline constexpr std::string_view PREFIJO_CODIGO = "brinvel/codigo/3";

// Alphabet of the full address.
inline constexpr std::string_view ALFABETO_ZBASE32 = "ybndrfg8ejkmcpqxot1uwisza345h769";

inline constexpr size_t LARGO_CODIGO = 12;
inline constexpr uint8_t VARIANTES = 16;

// Keys are the endpoint's own record.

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

// The code to show for a history entry: its stored code, else the variant-0
// code of its id read as a full address (grouped), else empty.
std::string codigo_de_conexion(std::string_view codigo, std::string_view id);
std::string codigo_de_conexion(const Conexion& entrada);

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

// The `variante` file: read as written by hand, falling back to 0.
uint8_t leer_variante();
uint8_t leer_variante(const std::filesystem::path& carpeta);
uint8_t interpretar_variante(std::string_view texto);

// Replaces the file whole (temporary file and rename); errors are ignored.
void guardar_variante(uint8_t variante);
void guardar_variante(const std::filesystem::path& carpeta, uint8_t variante);

}  // namespace brinvel
