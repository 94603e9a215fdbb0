// The agent loop's real services: the provider, remote commands and the
// screen capture.
#pragma once

#include "asincronia/runtime.hpp"
#include "asistente/ciclo.hpp"

namespace brinvel {

ServiciosAsistente servicios_asistente(PoolBloqueante& pool);

}  // namespace brinvel
