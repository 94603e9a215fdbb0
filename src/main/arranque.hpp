// Renderer choice, the OpenGL relaunch, the window-failure message and the
// panic hook.
#pragma once

#include <atomic>
#include <filesystem>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

// Set at the start of every frame; before it is set a panic is a start-up failure.
extern std::atomic<bool> VENTANA_DIBUJADA;

// Name of the first renderer, heading the fallback log line.
inline constexpr std::string_view RENDERIZADOR_GPU = "OpenGL 3.3";

// The process's command line, kept by main (program path first).
void guardar_argumentos(int argc, char** argv);
const std::vector<std::string>& argumentos_del_proceso();

std::filesystem::path ruta_usar_opengl();
bool usar_opengl();
bool usar_opengl_con(const std::vector<std::string>& argumentos, const std::filesystem::path& marcador);

// Arguments for the relaunched process: the current ones without the program
// path, then "--opengl".
std::vector<std::string> argumentos_de_relanzamiento(const std::vector<std::string>& argumentos);

bool reintentar_con_opengl(const std::string& fallo);
void mostrar_fallo_de_ventana(const std::string& fallo);

// An unrecoverable failure raised by the program, with where it happened.
class Panico : public std::runtime_error {
public:
    Panico(std::string mensaje, std::source_location donde) : std::runtime_error(std::move(mensaje)), donde_(donde) {}
    const std::source_location& donde() const { return donde_; }

private:
    std::source_location donde_;
};

[[noreturn]] void panico(std::string mensaje, std::source_location donde = std::source_location::current());

// "panicked at file:line:col" plus ":\n" and the message when it has one.
std::string texto_de_panico(std::exception_ptr excepcion);

// Installs the terminate hook, keeping the previous handler.
void instalar_gancho_de_panico();

}  // namespace brinvel
