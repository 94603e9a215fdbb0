// The route of a session: its text (direct or through the relay, with the
// round-trip time), this computer's network report, why the route is not
// direct, and the task that keeps both texts current during a session.
#pragma once

#include "estado/estado.hpp"
#include "proto/mensaje.hpp"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

namespace nodo {
class Conexion;
class Nodo;
struct Caminos;
struct InformeRedNodo;
}  // namespace nodo

std::string texto_ruta(const nodo::Caminos& caminos);
std::string texto_ruta(const nodo::Conexion& conexion);

// True when the chosen path is a direct one.
bool ruta_directa(const nodo::Caminos& caminos);

// The endpoint's latest findings as sent in InformeRed (never `firewall`).
InformeRed informe_red(const std::optional<nodo::InformeRedNodo>& informe);
InformeRed informe_red(const nodo::Nodo& nodo);

// Why the route is not direct, from this side's report and the peer's (once
// it has arrived); `nombre_par` names the peer.
std::string motivo_relevo(const InformeRed& propio, const std::optional<InformeRed>& remoto,
                          std::string_view nombre_par);

inline constexpr std::chrono::milliseconds PASADA_RUTA{1000};

// Rewrites the route text and reason of the session in `entrante`'s slot
// (this connection's only) once per pass, until aborted.
boost::asio::awaitable<void> vigilar_ruta(std::shared_ptr<nodo::Conexion> conexion, Compartido compartido,
                                          bool entrante, std::chrono::milliseconds pasada = PASADA_RUTA);

}  // namespace brinvel
