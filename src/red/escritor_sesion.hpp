// The writer of a session's outgoing queue. Messages are taken off the queue
// as they come and held as frames until the stream takes them; a peer that
// stops reading would make them pile up without end, so past a byte budget the
// connection is closed, as if it had been lost.
#pragma once

#include "asincronia/cola.hpp"
#include "nodo/nodo.hpp"
#include "proto/mensaje.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <string_view>

namespace brinvel {

// Twice the largest clipboard text with room for the rest: an honest session
// stays far below it.
inline constexpr size_t PRESUPUESTO_SALIDA = 16 * 1024 * 1024;
inline constexpr std::string_view MOTIVO_SALIDA_LLENA = "sin lectura";

// Writes the queued messages in order until the queue closes, a write fails
// or FinSesion has been written; then finishes the stream. When more than
// `presupuesto` bytes wait for the stream, closes `conexion` instead.
boost::asio::awaitable<void> escritor_de_sesion(ReceptorCola<Mensaje> cola, std::unique_ptr<nodo::FlujoEnvio> envio,
                                                std::shared_ptr<nodo::Conexion> conexion,
                                                size_t presupuesto = PRESUPUESTO_SALIDA);

}  // namespace brinvel
