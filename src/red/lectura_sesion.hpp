// What a session reads from its peer's session stream.
#pragma once

#include "base/error.hpp"
#include "nodo/nodo.hpp"
#include "portapapeles/portapapeles.hpp"
#include "proto/mensaje.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>

namespace brinvel {

// The longest message this program sends on a session stream (a clipboard
// text at its limit), with room for the record around it.
inline constexpr uint32_t MAX_MENSAJE_SESION = LIMITE_PORTAPAPELES + 64 * 1024;

// The peer's next message; nothing for a longer one, which is refused from
// its length: read past without being held, and dropped.
boost::asio::awaitable<Resultado<std::optional<Mensaje>>> leer_de_sesion(nodo::FlujoRecepcion& flujo);

}  // namespace brinvel
