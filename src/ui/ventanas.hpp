// The modal windows over the home screen, in their drawing order: settings,
// help, history, naming. The connection request is drawn after them.
#pragma once

#include "piezas/entorno_ui.hpp"
#include "ui/historial.hpp"

#include <functional>

namespace brinvel {

// Which windows and side panels are open.
struct VentanasAbiertas {
    bool ajustes = false;
    bool ayuda = false;
    bool historial = false;
    bool terminal = false;
    bool chat = false;
    bool terminal_demo = false;
};

// `hay_solicitud`: a connection request will be drawn on top this frame.
// `seccion_asistente` draws the settings' assistant section, whose memory
// is kept elsewhere.
void ventanas_modales(const EntornoUi& entorno, VentanasAbiertas& ventanas, MemoriaHistorial& historial,
                      bool hay_solicitud, const Prellenar& prellenar, const std::function<void()>& seccion_asistente);

// Closing the settings window in any way writes the settings.
void cerrar_ajustes(const EntornoUi& entorno, bool& abierta);

}  // namespace brinvel
