// The modal windows over the home screen, in their drawing order: settings,
// help, history, naming. The connection request is drawn after them.
#pragma once

#include "ui/historial.hpp"

namespace brinvel {

class App;

// `hay_solicitud`: a connection request will be drawn on top this frame.
void ventanas_modales(App& app, bool hay_solicitud, const Prellenar& prellenar);

// Closing the settings window in any way writes the settings.
void cerrar_ajustes(App& app);

}  // namespace brinvel
