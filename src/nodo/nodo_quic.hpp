// The real endpoint: QUIC connections over a "magic socket" that carries each
// peer's packets directly over UDP when a direct path is confirmed, else
// through the relay.
#pragma once

#include "nodo/canal_relevo.hpp"
#include "nodo/nodo.hpp"
#include "rutas/ruta_par.hpp"

namespace brinvel::nodo {

class HiloNodo;

// Builds the endpoint over a given relay channel (the relay client, or an
// in-memory relay in tests).
Resultado<std::shared_ptr<Nodo>> crear_nodo_quic(asio::any_io_executor ejecutor, const Secreto& secreto,
                                                 std::vector<std::string> alpns, std::shared_ptr<CanalRelevo> canal,
                                                 DireccionRelevo relevo, OpcionesNodo opciones = {},
                                                 TiemposRuta tiempos = {});

// The same on a thread already started for it (hilo_nodo.hpp), so that the
// relay channel can be made to run there too.
Resultado<std::shared_ptr<Nodo>> crear_nodo_quic(std::shared_ptr<HiloNodo> hilo, asio::any_io_executor ejecutor,
                                                 const Secreto& secreto, std::vector<std::string> alpns,
                                                 std::shared_ptr<CanalRelevo> canal, DireccionRelevo relevo,
                                                 OpcionesNodo opciones = {}, TiemposRuta tiempos = {});

}  // namespace brinvel::nodo
