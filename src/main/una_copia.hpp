// One running copy per data folder: the first holds a lock in the folder for
// its whole life and listens on a local socket; a later start asks it to
// show its window and ends.
#pragma once

#include "base/error.hpp"

#include <filesystem>
#include <optional>

namespace brinvel {

// Makes the data folder private, takes its lock and starts listening for
// later starts, which bring this copy's window to the front. False when
// another process holds the lock; an error when the folder cannot be made
// private.
Resultado<bool> tomar_copia_unica();

// What a start does about the copy already running: nothing when this one
// goes on (it holds the lock), else the exit status to end with. A copy that
// answers is asked to show its window (not at login, `al_iniciar`) and this
// one ends with 0; when the folder cannot be used or the lock's holder does
// not answer, standard error says so and the status is 1.
std::optional<int> resolver_copia_unica(bool al_iniciar);

// The lock file in the data folder `carpeta`.
std::filesystem::path ruta_cerrojo_copia(const std::filesystem::path& carpeta);

// Lets go of the lock and the socket (before starting a copy of this program
// that must take them).
void soltar_copia_unica();

// Asks the copy that holds the lock to show its window (or, without
// `mostrar`, only reaches it); false when it could not be reached.
bool pedir_mostrar_ventana(bool mostrar = true);

// Where the running copy listens: in XDG_RUNTIME_DIR when usable, else in the
// data folder; nothing when the path would not fit a socket address.
std::optional<std::filesystem::path> ruta_enchufe_copia(const std::filesystem::path& carpeta_datos,
                                                        const char* xdg_runtime_dir);

}  // namespace brinvel
