// The technician's connect task: resolve the typed code or address, dial,
// greet, wait for the answer, then run the session until it ends, and leave
// one notice with the outcome.
//
// "Cancelar" aborts the task's handle and, in the same hold of Estado,
// increments `Estado.sesiones.intento_conexion`: a task whose number has changed
// writes nothing more to Estado, closes its connection and ends quietly.
#pragma once

#include "estado/estado.hpp"
#include "red/entorno.hpp"
#include "red/peticion_conexion.hpp"
#include "red/servicios.hpp"
#include "red/tiempos.hpp"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace brinvel {

// The dial's time ran out with no answer from the peer.
inline constexpr std::string_view TEXTO_NO_ENCONTRADO =
    "No se encontró el equipo. ¿Tiene el programa abierto y conexión a internet?";
// It ran out while the peer kept refusing for lack of room: it is there, only busy.
inline constexpr std::string_view TEXTO_EQUIPO_SATURADO =
    "El equipo está recibiendo demasiadas conexiones a la vez y no pudo atenderlo. Intente de nuevo en unos minutos.";

class Runtime;
namespace nodo {
class Nodo;
}

struct OpcionesConexion {
    ServiciosSesion servicios = servicios_reales();
    TiemposRed tiempos;
};

// Started on the runtime for every accepted "Conectar"; the handle is kept
// for "Cancelar".
boost::asio::awaitable<void> conectar_por_codigo(PeticionConexion peticion, std::shared_ptr<nodo::Nodo> nodo,
                                                 Compartido compartido, Runtime& runtime,
                                                 OpcionesConexion opciones = {});

}  // namespace brinvel
