// Demo scenes of screenshot mode: which ones BRINVEL_DEMO asks for, and the
// fixed sample content each one stages.
#pragma once

#include "piezas/entorno_ui.hpp"
#include "ui/ventanas.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvel {

struct EscenasDemo {
    bool ia = false;
    bool terminal = false;
    bool accesos = false;
    bool solicitud = false;
    bool recientes = false;  // "recientes", "historial" or "nombrar": the sample history
    bool nombrar = false;
    bool archivos = false;
    bool ajustes = false;
    bool ayuda = false;
    bool historial = false;
    bool sesion = false;
    bool operator==(const EscenasDemo&) const = default;
};

// The computer the scene "terminal" shows the panel for: the first sample
// history entry, whose printer story the sample transcript tells.
inline constexpr const char* EQUIPO_DEMO_TERMINAL = "CAJA-01";

// A scene is asked for when its name occurs anywhere in the list, except
// "ia", which must be one comma-separated item exactly.
EscenasDemo escenas_demo(std::string_view lista);

}  // namespace brinvel

namespace brinvel {

// What the scenes stage beside Estado and the settings, for the application
// to keep.
struct PuestaEnEscena {
    VentanasAbiertas ventanas;
    std::optional<std::pair<std::string, std::string>> nombrar;   // as MemoriaHistorial.nombrar
    std::optional<std::pair<std::string, Instante>> sesion_demo;  // the technician's name, the session's start
    std::optional<std::string> llave_ia;
};

// Stages the scenes into Estado and the settings (screenshot mode only), and
// returns the rest. Also empties the history and puts a sample technician
// name, whatever the scenes.
PuestaEnEscena preparar_escenas(const EntornoUi& entorno, const EscenasDemo& escenas);

// The sample picture of the remote screen: 1280 x 720, pixel (x/5, y/3, 120, 255).
std::vector<uint8_t> imagen_de_muestra();

}  // namespace brinvel
