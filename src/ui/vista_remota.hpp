// The technician's view of the helped screen: the picture scaled by the
// zoom choice, the remote pointer, and the local input turned into session
// messages as far as the permissions allow.
#pragma once

#include "estado/accesos.hpp"
#include "piezas/entorno_ui.hpp"
#include "ui/entrada_remota.hpp"
#include "ui/envio_archivos.hpp"

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace brinvel {

namespace nodo {
class Conexion;
}

enum class ModoZoom : uint32_t { AjustarVentana = 0, AjustarAncho = 1, Fijo = 2 };

struct Zoom {
    ModoZoom modo = ModoZoom::AjustarVentana;
    std::optional<float> factor;  // set whenever Fijo is chosen
    float escala_en_uso = 1.0f;
};

// What the remote view and its input keep between frames.
struct MemoriaVista {
    Zoom zoom;
    uint32_t resolucion = 0;   // the capture width asked for; 0: automatic
    ImVec2 resto_rueda{0, 0};  // wheel steps not yet sent
    UltimoPuntero ultimo_puntero;
    TecladoRemoto teclado_remoto;
};

// Placement of the picture in an area for a mode; `s` is the scale used.
struct Colocacion {
    float s = 1.0f;
    ImVec2 tamano{0, 0};
};
Colocacion colocar_imagen(ModoZoom modo, std::optional<float> factor, ImVec2 area, ImVec2 imagen);

void vista_remota(const EntornoUi& entorno, MemoriaVista& vista, const ServiciosTecnico& servicios,
                  const Permisos& permisos, const std::shared_ptr<nodo::Conexion>& conexion);

}  // namespace brinvel
