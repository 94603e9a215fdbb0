// Made-up records for the demo scenes of screenshot mode; never saved.
#pragma once

#include "estado/accesos.hpp"
#include "estado/consola.hpp"

#include <cstdint>
#include <string>

namespace brinvel {

// A remembered access of a technician whose key is built from 32 bytes equal
// to `n` (a public, made-up key: only for staged pictures). Granted `dias`
// days before `ahora`, last used `n` hours before it.
Acceso acceso_demo(uint64_t ahora, uint8_t n, std::string tecnico, bool control, bool archivos, bool portapapeles,
                   uint64_t dias);

// An assistant step; with `con_codigo` it ended with exit code 0.
EntradaConsola::Paso paso_demo(uint64_t id, std::string comando, std::string motivo, EstadoPaso estado,
                               std::string salida, bool con_codigo);

}  // namespace brinvel
