// The chat list's own copy of Estado.mensajes.chat, kept between frames: a frame
// copies only the lines added since the last one and measures each row once
// for the width it is shown at, so a long history costs a frame nothing.
#pragma once

#include "estado/estado.hpp"

#include <cstddef>
#include <deque>

namespace brinvel {

struct FilaChat {
    MensajeChat mensaje;
    float alto = 0;  // bubble and time with their spacing, as laid out
};

struct VistaChat {
    std::deque<FilaChat> filas;
    size_t medidas = 0;  // leading rows whose `alto` holds for `ancho` and `espaciado`
    size_t propias = 0;  // own lines added to Estado.mensajes.chat since the last copy
    float ancho = -1;
    float espaciado = -1;
    // What the last frame did with the rows: measured, laid out.
    size_t medidas_en_cuadro = 0;
    size_t dibujadas_en_cuadro = 0;
};

// Brings `vista` up to date with `estado` (held by the caller) and clears the
// unread count. The lines added since the last call are the unread ones and
// the own ones; the older lines that left Estado.mensajes.chat leave the copy. When the
// copy does not line up with the chat (a new session, a change not counted),
// the whole chat is copied. Whether any line came or went.
bool poner_al_dia(VistaChat& vista, Estado& estado);

}  // namespace brinvel
