// The assistant's stored API keys, one file per provider in the data folder.
#pragma once

#include "estado/ajustes.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace brinvel {

// "ia-deepseek.key" for DeepSeek, "ia.key" otherwise.
std::filesystem::path ruta_llave_ia(Proveedor proveedor);

// The key trimmed of white space; nothing when the file is missing,
// unreadable, not UTF-8 or blank.
std::optional<std::string> leer_llave_ia(Proveedor proveedor);
std::optional<std::string> interpretar_llave_ia(const std::string& contenido);

}  // namespace brinvel
