// Child processes: run one and collect its output, or start one detached;
// and the system's opener for files and web addresses.
#pragma once

#include "base/error.hpp"

#include <string>
#include <vector>

namespace brinvel {

struct SalidaProceso {
    std::string salida;   // standard output
    std::string errores;  // standard error
    int estado = -1;      // exit status, -1 when killed by a signal
};

// Runs `programa` (found through PATH) with `argumentos`, an empty standard
// input, and waits for it, collecting both output streams.
Resultado<SalidaProceso> ejecutar_y_leer(const std::string& programa, const std::vector<std::string>& argumentos);

// Starts `programa` (a path, or a name found through PATH) with `argumentos`,
// each one argument (no shell), sharing this process's standard streams. Does
// not wait for it to end, but a thread collects it when it does. An error
// when it could not be started.
Resultado<void> iniciar_desligado(const std::string& programa, const std::vector<std::string>& argumentos);

// Opens a file, folder or web address with the system's opener; an error
// when the opener could not be started.
Resultado<void> abrir_con_sistema(const std::string& que);

}  // namespace brinvel
