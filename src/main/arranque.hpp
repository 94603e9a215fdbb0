// Renderer choice, the OpenGL relaunch, the window-failure message and the
// panic hook (the panic itself and the command line are in estado/proceso.hpp).
#pragma once

#include "estado/proceso.hpp"

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

// Name of the first renderer, heading the fallback log line.
inline constexpr std::string_view RENDERIZADOR_GPU = "OpenGL 3.3";

std::filesystem::path ruta_usar_opengl();
bool usar_opengl();
bool usar_opengl_con(const std::vector<std::string>& argumentos, const std::filesystem::path& marcador);

// Arguments for the relaunched process: the current ones without the program
// path, then "--opengl".
std::vector<std::string> argumentos_de_relanzamiento(const std::vector<std::string>& argumentos);

bool reintentar_con_opengl(const std::string& fallo);
void mostrar_fallo_de_ventana(const std::string& fallo);

// On a Wayland desktop (Xwayland), what cannot work is said at start, in the
// log and on standard error.
void avisar_escritorio_wayland();

// "panicked at file:line:col" plus ":\n" and the message when it has one.
std::string texto_de_panico(std::exception_ptr excepcion);

// Installs the terminate hook, keeping the previous handler.
void instalar_gancho_de_panico();

}  // namespace brinvel
