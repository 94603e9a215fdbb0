// The terminal-and-assistant panel: title, header, the transcript, the rows
// under it, and the two sendings (to the assistant, a command by hand).
#pragma once

#include "asistente/ciclo.hpp"
#include "consola/memoria_asistente.hpp"
#include "consola/memoria_consola.hpp"
#include "piezas/entorno_ui.hpp"

#include <string>

namespace brinvel {

inline constexpr float ALTO_MINIMO_TRANSCRIPCION = 120.0f;
inline constexpr float RESERVA_FILAS = 92.0f;               // tool row and send row
inline constexpr float RESERVA_FILAS_CON_CAPTURA = 132.0f;  // and the attachment row

// The transcript's height for the height still available.
float alto_transcripcion(float disponible, bool con_captura);

// Draws the panel at the cursor and performs a send when the send row asks;
// its close button clears `abierto`.
void panel_terminal(const EntornoUi& entorno, MemoriaConsola& consola, const MemoriaAsistente& asistente,
                    const ServiciosAsistente& servicios, const std::string& equipo, bool unix, bool control,
                    bool& abierto);

// A message to the assistant (`texto` trimmed and not empty).
void enviar_a_asistente(const EntornoUi& entorno, MemoriaConsola& consola, const MemoriaAsistente& asistente,
                        const ServiciosAsistente& servicios, std::string texto, const std::string& equipo, bool unix);

// A command typed by hand: its own step and its own detached task.
void correr_comando_a_mano(const EntornoUi& entorno, std::string texto);

}  // namespace brinvel
