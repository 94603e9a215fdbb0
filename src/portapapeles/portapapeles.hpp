// The thread "portapapeles" of each session side with the copy-and-paste
// permission: keeps the two computers' plain-text clipboards equal.
#pragma once

#include "asincronia/cola.hpp"
#include "asincronia/una_vez.hpp"
#include "base/error.hpp"
#include "plataforma/portapapeles.hpp"
#include "proto/mensaje.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace brinvel {

// The largest text sent in one Portapapeles, and written from one.
inline constexpr size_t LIMITE_PORTAPAPELES = 4'194'304;
inline constexpr std::chrono::milliseconds INTERVALO_PORTAPAPELES{300};

// The clipboard's text with CR LF as LF and invalid UTF-8 repaired (a peer's
// decoder refuses invalid text and would end the session); nothing when
// there is no text.
std::optional<std::string> leer_portapapeles(ServicioPortapapeles& servicio);

// The longest prefix of whole characters within `limite` bytes.
std::string cortar_utf8(const std::string& texto, size_t limite);

// A peer's text for the clipboard. `escrito`, when it has a receiver, is told
// once the write was tried (true when the clipboard holds the text), so the
// keystroke that pastes it can wait for it.
struct TextoDelPar {
    std::string texto;
    EmisorUnico<bool> escrito;
};

// The thread body: peer texts from `cola` are written to the clipboard; a
// changed local text goes out on `salida`. Ends when either queue closes.
void hilo_portapapeles(ReceptorCola<TextoDelPar> cola, EmisorCola<Mensaje> salida, ServicioPortapapeles& servicio);

// Starts the thread on the process's clipboard; the sending end of its queue.
Resultado<EmisorCola<TextoDelPar>> iniciar_portapapeles(EmisorCola<Mensaje> salida);

}  // namespace brinvel
