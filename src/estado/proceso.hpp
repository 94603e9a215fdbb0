// The process itself: command line, first frame drawn, panics (child
// processes are in plataforma/procesos.hpp).
#pragma once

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

}  // namespace brinvel
