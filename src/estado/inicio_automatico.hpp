// Start at login: an XDG autostart entry that runs this executable with
// "--al-iniciar". The entry's existence is the switch's position.
#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

inline constexpr const char* ARCHIVO_INICIO = "com.dalvaro.brinvel.desktop";

// $XDG_CONFIG_HOME/autostart (when set and absolute), else
// ~/.config/autostart, with the entry's file name; nothing without a home folder.
std::optional<std::filesystem::path> ruta_agente_inicio();

// True when the entry exists (whatever it is).
bool inicio_automatico_activo();

// On: writes the entry for the running executable. Off: removes it.
Resultado<void> cambiar_inicio_automatico(bool encender);

// The same with an explicit executable path.
Resultado<void> cambiar_inicio_automatico(bool encender, const std::filesystem::path& ejecutable);

// The entry's text for `ejecutable`; refused when the path cannot be written
// in an entry (bytes that are not UTF-8, control characters).
Resultado<std::string> texto_entrada_inicio(std::string_view ejecutable);

// One `Exec` argument quoted so that it reaches the program unchanged.
Resultado<std::string> citar_argumento_exec(std::string_view argumento);

}  // namespace brinvel
