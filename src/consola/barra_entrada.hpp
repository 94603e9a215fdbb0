// The rows under the transcript: the attached capture, the tool row (modes,
// attach, stop) and the send row; the stop itself and the attachment.
#pragma once

#include "consola/memoria_consola.hpp"
#include "piezas/entorno_ui.hpp"

#include <chrono>
#include <cstdint>
#include <utility>

namespace brinvel {

inline constexpr uint32_t MINIATURA_ANCHO = 160;
inline constexpr uint32_t MINIATURA_ALTO = 100;
inline constexpr const char* NOMBRE_MINIATURA = "captura-adjunta";
inline constexpr float ALTO_FILA_ENVIO = 38.0f;
inline constexpr float ALTO_BOTON_HERRAMIENTA = 26.0f;

// Draws the attachment row; true when the technician asked to remove it.
bool fila_captura_adjunta(const CapturaAdjunta& captura);

// Draws the tool row; may change the mode, attach a capture or stop.
void barra_entrada_terminal(const EntornoUi& entorno, MemoriaConsola& consola, bool con_llave, bool es_deepseek,
                            bool corriendo);

// Stops the running assistant: no later change to Estado, no later command.
void detener_asistente(const EntornoUi& entorno);

// Draws the send row over MemoriaConsola.texto_terminal; true when a send is
// asked for (a click or Enter, with text that is not blank, the button enabled).
bool fila_envio(MemoriaConsola& consola, bool corriendo);

// Attaches the current remote picture as a JPEG with a thumbnail texture;
// nothing changes when there is no picture or it cannot be decoded.
void miniatura_captura(const EntornoUi& entorno, MemoriaConsola& consola);

}  // namespace brinvel
