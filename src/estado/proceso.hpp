// The process itself (command line, first frame drawn, panics) and child
// processes: run and collect output, or start detached.
#pragma once

#include "base/error.hpp"

#include <atomic>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

namespace brinvel {

// The process's command line, kept by main (program path first).
void guardar_argumentos(int argc, char** argv);
const std::vector<std::string>& argumentos_del_proceso();

// Started at login ("--al-iniciar" among the arguments).
bool iniciado_al_iniciar();

// Set at the start of every frame; before it is set a panic is a start-up failure.
extern std::atomic<bool> VENTANA_DIBUJADA;

// An unrecoverable failure raised by the program, with where it happened.
class Panico : public std::runtime_error {
public:
    Panico(std::string mensaje, std::source_location donde) : std::runtime_error(std::move(mensaje)), donde_(donde) {}
    const std::source_location& donde() const { return donde_; }

private:
    std::source_location donde_;
};

[[noreturn]] void panico(std::string mensaje, std::source_location donde = std::source_location::current());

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

}  // namespace brinvel
