// Remembered accesses (accesos.json): technicians who enter without the
// session key and without asking, with the permissions granted then.
#pragma once

#include "base/error.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

struct Permisos {
    bool control = false;
    bool archivos = false;
    bool portapapeles = false;
    bool operator==(const Permisos&) const = default;
};

// `llave` is the technician's public key as a full address.
struct Acceso {
    std::string llave;
    std::string tecnico;
    uint64_t desde = 0;
    uint64_t ultimo = 0;
    Permisos permisos;
    bool operator==(const Acceso&) const = default;
};

std::filesystem::path ruta_accesos();

// The file's text by the reading rules; any error makes the whole list unusable.
Resultado<std::vector<Acceso>> interpretar_accesos(std::string_view texto);

// The list to start with: empty on any failure, and not read in screenshot mode.
std::vector<Acceso> cargar_accesos();

// The file's text: two-space indentation, "[]" for an empty list.
std::string texto_accesos(const std::vector<Acceso>& accesos);

// Writes accesos.json whole (not in screenshot mode); the write's failure
// with its cause. The file is then left as it was.
Resultado<void> guardar_accesos(const std::vector<Acceso>& accesos);

// A copy of the first entry whose `llave` is the full address of `llave`.
std::optional<Acceso> buscar_acceso(const std::vector<Acceso>& accesos, const std::array<uint8_t, 32>& llave);

// Removes every entry with `llave` and writes the list, changed or not.
// False when the file could not be written.
bool quitar_acceso(std::vector<Acceso>& accesos, std::string_view llave);

// Stores `nuevo` at the end, replacing every entry with the same key, and
// writes the list; the write's failure, if any.
Resultado<void> recordar_acceso(std::vector<Acceso>& accesos, Acceso nuevo);

}  // namespace brinvel
