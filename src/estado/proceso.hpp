// Child processes: run and collect output, or start detached.
#pragma once

#include "estado/error.hpp"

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

// Starts `ruta` with `argumentos` sharing this process's standard streams and
// does not wait for it.
Resultado<void> iniciar_desligado(const std::string& ruta, const std::vector<std::string>& argumentos);

}  // namespace brinvel
