// The computer's permanent Ed25519 identity (equipo.key and its copy
// equipo.respaldo) and the short session key people type.
#pragma once

#include "base/llave_secreta.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace brinvel {

inline constexpr const char* ARCHIVO_LLAVE = "equipo.key";
inline constexpr const char* ARCHIVO_RESPALDO_LLAVE = "equipo.respaldo";

// Loads the device key, repairing either file from the other and making a new
// key only when both are unusable. Never fails: file errors are absorbed.
LlaveSecreta cargar_llave_equipo();

// equipo.respaldo in the data folder.
std::filesystem::path ruta_respaldo_llave();

// Writes the copy (owner-only), creating the folder; errors are ignored.
void guardar_respaldo_llave(std::span<const uint8_t, 32> llave);

// Six symbols of ALFABETO, each drawn uniformly from the system's secure source.
std::string clave_aleatoria();

}  // namespace brinvel
