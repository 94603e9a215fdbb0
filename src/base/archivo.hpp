// Whole-file reads and writes for the program's files in the data folder.
#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace brinvel {

enum class ModoArchivo {
    Normal,   // 0666 before the umask
    Privado,  // 0600 whatever the umask and whatever the old file had
};

// Writes `contenido` to a new temporary file in the same folder, flushes it to
// disk and renames it over `ruta`: a crash or a full disk leaves either the
// old file or the new one, never a part of it. The folder must exist.
Resultado<void> escribir_archivo(const std::filesystem::path& ruta, std::string_view contenido,
                                 ModoArchivo modo = ModoArchivo::Normal);

// The whole content of `ruta`.
Resultado<std::string> leer_archivo(const std::filesystem::path& ruta);

// The system's text for an errno value.
Error error_del_sistema(int numero);

}  // namespace brinvel
