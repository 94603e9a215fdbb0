// The naming strip at the end of the technician's toolbar: the connected
// computer's name (editable in place), the route dot, "Sólo ver" and the
// status text.
#pragma once

#include "piezas/entorno_ui.hpp"
#include "ui/historial.hpp"

#include <string>
#include <vector>

namespace brinvel {

// The name shown for the connection `id`: its alias when not blank, else its
// computer name, else the session's name.
std::string nombre_visible(const std::vector<Conexion>& historial, const std::string& id, const std::string& nombre);

// Saves the strip's text as the alias and leaves editing.
void guardar_nombre(const EntornoUi& entorno, MemoriaHistorial& historial);

void barra_nombre(const EntornoUi& entorno, MemoriaHistorial& historial, const std::string& nombre,
                  const std::string& motivo_relevo, bool control, Instante inicio, const std::string& ruta);

}  // namespace brinvel
