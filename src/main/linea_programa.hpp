// The program's command line: "--opengl", "--al-iniciar", and the common
// --version and --ayuda/--help/-h, which end it before anything is touched.
#pragma once

#include "linea/ordenes.hpp"

namespace brinvel {

DescripcionOrden descripcion_programa();

}  // namespace brinvel
