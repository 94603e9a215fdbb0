// The technician's view of the helped screen: the picture scaled by the
// zoom choice, the remote pointer, and the local input turned into session
// messages as far as the permissions allow.
#pragma once

#include "ui/app.hpp"

#include <memory>

namespace brinvel {

// Placement of the picture in an area for a mode; `s` is the scale used.
struct Colocacion {
    float s = 1.0f;
    ImVec2 tamano{0, 0};
};
Colocacion colocar_imagen(ModoZoom modo, std::optional<float> factor, ImVec2 area, ImVec2 imagen);

void vista_remota(App& app, const Permisos& permisos, const std::shared_ptr<nodo::Conexion>& conexion);

// Sends one character's key press and release, with no modifiers around them.
void pulsar_tecla(App& app, char32_t c);

}  // namespace brinvel
