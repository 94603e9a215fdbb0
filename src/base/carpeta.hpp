// The per-user data folder where every file of the program lives.
#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <optional>

namespace brinvel {

// $XDG_DATA_HOME/brinvel (when set and absolute), else HOME/.local/share/brinvel;
// without a home folder, "brinvel" in the temporary folder. Never created here.
std::filesystem::path carpeta_datos();

// The same rule with its inputs given: XDG_DATA_HOME (may be null), the home
// folder (when known) and the temporary folder.
std::filesystem::path carpeta_datos_de(const char* xdg_data_home, const std::optional<std::filesystem::path>& personal,
                                       const std::filesystem::path& temporal);

// HOME when set and not empty, else the user database's home folder.
std::optional<std::filesystem::path> carpeta_personal();

// TMPDIR, else "/tmp".
std::filesystem::path carpeta_temporal();

// Creates `carpeta` with its parents (0777 before the umask); errors ignored.
void crear_carpeta(const std::filesystem::path& carpeta);

// Creates the data folder `carpeta` (its parents as crear_carpeta does)
// readable by this user only, 0700, and takes group and others out of an
// existing one: it holds the device key and what only this user may touch.
// True when so; false when it could not be made or changed (a read-only or
// missing place: nothing is kept there then); an error when it belongs to
// someone else, and must not be used.
Resultado<bool> crear_carpeta_privada(const std::filesystem::path& carpeta);

}  // namespace brinvel
