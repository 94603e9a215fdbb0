// The transcript of the terminal-and-assistant panel: questions, answers,
// notes and one card per step, with the buttons that decide a waiting step.
#pragma once

#include "consola/memoria_consola.hpp"
#include "estado/consola.hpp"
#include "estado/estado.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

inline constexpr size_t LINEAS_SALIDA_VISIBLES = 14;

// Lines end at a line feed; a CR before it is not part of the line, and a
// final line feed opens no further line. An empty text has no lines.
size_t contar_lineas(std::string_view salida);

// The first `n` lines (without their CRs) joined by line feeds.
std::string primeras_lineas(std::string_view salida, size_t n);

// The text a step's output box shows: all of it, or its first 14 lines.
std::string salida_visible(std::string_view salida, bool completa);

// Draws the transcript's content inside the scroll area the panel opens.
void transcripcion_terminal(const std::vector<EntradaConsola>& entradas, bool ia_pensando, bool con_llave,
                            bool es_deepseek, MemoriaConsola& consola, const Compartido& compartido);

// One step card.
void tarjeta_paso(const EntradaConsola::Paso& paso, MemoriaConsola& consola, const Compartido& compartido);

// Takes the step's sender out of the approvals under the lock and sends the
// decision after releasing it; a missing sender or a gone receiver is silence.
void decidir_paso(const Compartido& compartido, uint64_t id, std::optional<std::string> decision);

}  // namespace brinvel
