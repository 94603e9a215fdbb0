// The frame driver's rules, each one step of App::update, apart so that they
// can be tried without drawing.
#pragma once

#include "ui/app.hpp"
#include "ui/solicitud.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace brinvel {

// Records the technician's connection to the computer with `llave` in the
// history, once per session.
void registrar_conexion_tecnico(App& app, const std::array<uint8_t, 32>& llave, const std::string& equipo);

// Applies Estado.sesiones.recordado_pendiente to the history entry it names.
void aplicar_recordado_pendiente(App& app);

// Window modes and what entering and leaving the technician mode changes in App.
void aplicar_modos_app(App& app, bool conectada, bool sesion_ayudada);

// Removes the notices 4 or more whole seconds old.
void quitar_avisos_viejos(std::vector<Aviso>& avisos, Instante ahora);

// What the frame driver does with a request each frame, before the dialog:
// clears the boxes when none is pending, asks for attention on its first
// frame. True when a request is pending (its texts and key are copied out).
std::optional<SolicitudVisible> preparar_solicitud(App& app);

// Applies a decision: remembered access first, then the one answer.
void aplicar_decision_solicitud(App& app, const SolicitudVisible& s, const DecisionSolicitud& d);

// Screenshot mode: asks the window for its picture once the input clock
// passed 3 s, and keeps frames coming every 100 ms.
void paso_captura_ventana(App& app, double tiempo);

}  // namespace brinvel
