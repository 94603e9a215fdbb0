// ajustes.json: the technician's name, the connection history, the directory
// override and the assistant's provider and model.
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

enum class Proveedor { Claude, DeepSeek, Otro };

struct Config {
    Proveedor proveedor = Proveedor::Claude;
    std::string modelo;
    bool operator==(const Config&) const = default;
};

// One history entry; `id` is the peer's full address.
struct Conexion {
    std::string id;
    std::string codigo;
    std::string equipo;
    std::string alias;
    uint64_t primera = 0;
    uint64_t ultima = 0;
    uint32_t veces = 0;
    bool recordado = false;
    bool operator==(const Conexion&) const = default;
};

// An entry of the older recents list: read, merged into the history, never written.
struct Reciente {
    std::string id;
    std::string nombre;
    std::string codigo;
    bool operator==(const Reciente&) const = default;
};

struct Ajustes {
    std::string tecnico;
    std::vector<Conexion> historial;
    std::vector<Reciente> recientes;
    std::string directorio;
    Config ia;
    bool operator==(const Ajustes&) const = default;
};

inline constexpr size_t MAXIMO_HISTORIAL = 500;
inline constexpr size_t MAXIMO_ALIAS = 60;

std::string_view nombre_proveedor(Proveedor p);
Proveedor proveedor_de_nombre(std::string_view nombre);

std::filesystem::path ruta_ajustes();

// The file's text by the reading rules; any error makes the whole file unusable.
Resultado<Ajustes> interpretar_ajustes(std::string_view texto);
Resultado<Ajustes> leer_ajustes(const std::filesystem::path& ruta);

// The file's text: two-space indentation, no "recientes".
std::string texto_ajustes(const Ajustes& ajustes);

// Loading at start: the file (defaults on any failure), the older recents
// merged in, the history ordered and capped, a blank name replaced by the
// default one. A file that exists but cannot be used is kept beside as
// ajustes.json.ilegible before any save replaces it; nothing else is written.
Ajustes cargar_ajustes();
// The same steps on settings already read.
void preparar_ajustes(Ajustes& ajustes);

// Appends the `recientes` entries that the history lacks, with made-up times
// that sort after every real entry; `recientes` is emptied.
void fusionar_recientes(Ajustes& ajustes);

// Stable sort by `ultima`, newest first, then at most 500 entries.
void ordenar_historial(Ajustes& ajustes);

// Writes ajustes.json whole (not in screenshot mode); the write's failure
// with its cause. The file is then left as it was.
Resultado<void> guardar_ajustes(const Ajustes& ajustes);

// The code to show for a history entry (see codigo_de_conexion in directorio/codigos.hpp).
std::string codigo_de_conexion(const Conexion& entrada);

// The first entry with `id`, or nothing.
const Conexion* buscar_conexion(const std::vector<Conexion>& historial, std::string_view id);
Conexion* buscar_conexion(std::vector<Conexion>& historial, std::string_view id);

// Names the first entry with `id` (trimmed, at most 60 characters) and saves;
// an unknown `id` changes and writes nothing. The save's failure, if any.
Resultado<void> nombrar_conexion(Ajustes& ajustes, std::string_view id, std::string_view texto);

// Records one technician connection to the computer with public key `llave`:
// `marcado` is the code that was dialled, if any; `equipo` the name from its
// acceptance answer. Orders the history and saves; the save's failure, if any.
Resultado<void> registrar_conexion(Ajustes& ajustes, const std::array<uint8_t, 32>& llave,
                                   std::optional<std::string_view> marcado, std::string_view equipo, uint64_t ahora);

}  // namespace brinvel
