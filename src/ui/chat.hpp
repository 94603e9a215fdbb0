// The chat block shared by the technician's side panel and the helped
// computer's session bar: the lines of the session and the input row.
#pragma once

#include "estado/estado.hpp"
#include "ui/chat_filas.hpp"

#include <string>

namespace brinvel {

// What the chat block keeps between frames.
struct MemoriaChat {
    std::string texto_chat;  // one field for both places the chat appears
    VistaChat vista_chat;    // the chat list's copy of Estado.mensajes.chat, with row heights
    bool enfocar_chat = false;
};

// The list, at most `alto` high, then the input row.
void lista_chat(MemoriaChat& chat, const Compartido& compartido, float alto);

// The technician's "chat" side panel; its close button clears `abierto`.
void panel_chat(MemoriaChat& chat, const Compartido& compartido, bool& abierto);

// Sends MemoriaChat.texto_chat trimmed: on the outgoing session's queue, else
// the incoming one's, then shows it as an own line. A blank line stays in the
// field. The field takes the focus back either way.
void enviar_chat(MemoriaChat& chat, const Compartido& compartido);

}  // namespace brinvel
