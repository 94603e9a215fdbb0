// Closing at exit: every open session is told that it ends, its end message
// gets a moment to leave, its connection is closed with "programa cerrado",
// and the endpoint is closed within a bound.
#pragma once

#include "estado/estado.hpp"
#include "red/tiempos.hpp"

#include <boost/asio/awaitable.hpp>

namespace brinvel {

class Runtime;

// The closing sequence, run on the runtime.
boost::asio::awaitable<void> cerrar_al_salir(Compartido compartido, TiemposRed tiempos = {});

// Runs the closing sequence from a thread outside the runtime and waits for
// it at most `tiempos.salida_total`.
void cerrar_red_al_salir(Runtime& runtime, const Compartido& compartido, TiemposRed tiempos = {});

}  // namespace brinvel
