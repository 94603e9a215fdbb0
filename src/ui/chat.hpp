// The chat block shared by the technician's side panel and the helped
// computer's session bar: the lines of the session and the input row.
#pragma once

#include "ui/app.hpp"

namespace brinvel {

// The list, at most `alto` high, then the input row.
void lista_chat(App& app, float alto);

// The technician's "chat" side panel.
void panel_chat(App& app);

// Sends App.texto_chat trimmed: on the outgoing session's queue, else the
// incoming one's, then shows it as an own line. A blank line stays in the
// field. The field takes the focus back either way.
void enviar_chat(App& app);

}  // namespace brinvel
