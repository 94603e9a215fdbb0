// One running copy per data folder: the first holds a lock on the folder for
// its whole life and listens on a local socket; a later start asks it to
// show its window and ends.
#pragma once

#include <filesystem>
#include <optional>

namespace brinvel {

// Takes the data folder's lock and starts listening for later starts, which
// bring this copy's window to the front. False when another copy holds it.
bool tomar_copia_unica();

// Lets go of the lock and the socket (before starting a copy of this program
// that must take them).
void soltar_copia_unica();

// Asks the copy that holds the lock to show its window; false when it could
// not be reached.
bool pedir_mostrar_ventana();

// Where the running copy listens: in XDG_RUNTIME_DIR when usable, else in the
// data folder; nothing when the path would not fit a socket address.
std::optional<std::filesystem::path> ruta_enchufe_copia(const std::filesystem::path& carpeta_datos,
                                                        const char* xdg_runtime_dir);

}  // namespace brinvel
