// The assistant's stored API keys, one file per provider in the data folder.
#pragma once

#include "base/error.hpp"
#include "estado/ajustes.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

// "ia-deepseek.key" for DeepSeek, "ia.key" otherwise.
std::filesystem::path ruta_llave_ia(Proveedor proveedor);

// The key trimmed of white space; nothing when the file is missing,
// unreadable, not UTF-8 or blank.
std::optional<std::string> leer_llave_ia(Proveedor proveedor);
std::optional<std::string> interpretar_llave_ia(const std::string& contenido);

// Writes the key, trimmed and without a line feed, readable by the owner
// only (also when the file existed with other permissions), creating the
// folder. Nothing is written in screenshot mode.
Resultado<void> guardar_llave_ia(Proveedor proveedor, std::string_view llave);

// Removes the key file; a missing file is no error. Nothing in screenshot mode.
Resultado<void> quitar_llave_ia(Proveedor proveedor);

}  // namespace brinvel
