// The connection-request dialog's content on the helped computer: who asks,
// what the person allows, whether to remember the technician, the time left
// and the answer.
#pragma once

#include "ui/actualizar.hpp"

#include <chrono>
#include <cstdint>

namespace brinvel {

inline constexpr int64_t SEGUNDOS_SOLICITUD = 60;
inline constexpr float ANCHO_SOLICITUD = 470.0f;

// Whole seconds left of the 60, never below 0.
int64_t segundos_para_rechazo(Instante creada, Instante ahora);

// Draws the content, at most `alto_maximo` high; returns the person's decision.
DecisionSolicitud contenido_solicitud(float alto_maximo, const SolicitudVisible& s, CasillasSolicitud& casillas,
                                      Instante ahora);

}  // namespace brinvel
