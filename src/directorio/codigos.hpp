// The stored code variant and the code shown for a history entry; the codes
// themselves are in base/identidad.hpp.
#pragma once

#include "base/identidad.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace brinvel {

// The code to show for a history entry: its stored code, else the variant-0
// code of its id read as a full address (grouped), else empty.
std::string codigo_de_conexion(std::string_view codigo, std::string_view id);

// The `variante` file: read as written by hand, falling back to 0.
uint8_t leer_variante();
uint8_t leer_variante(const std::filesystem::path& carpeta);
uint8_t interpretar_variante(std::string_view texto);

// Replaces the file whole (temporary file and rename); errors are ignored.
void guardar_variante(uint8_t variante);
void guardar_variante(const std::filesystem::path& carpeta, uint8_t variante);

}  // namespace brinvel
