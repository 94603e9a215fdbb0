// How long a test waits for a program to appear in the directory. On a loaded
// machine its first registration may fail, and the program tries again only
// after its pause: the wait covers that pause and a second attempt.
#pragma once

#include "directorio/cliente.hpp"

#include <chrono>

namespace prueba {

inline const std::chrono::milliseconds PLAZO_ANOTADO =
    brinvel::OpcionesRegistro{}.tras_fallo + std::chrono::seconds(60);

}  // namespace prueba
