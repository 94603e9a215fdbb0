// The technician's side of an accepted session: its install in Estado, the
// read loop, and the delivery of command answers to whoever asked.
#pragma once

#include "asincronia/cola.hpp"
#include "base/llave_publica.hpp"
#include "estado/estado.hpp"
#include "red/entorno.hpp"
#include "red/servicios.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brinvel {

namespace nodo {
class Conexion;
class FlujoEnvio;
class FlujoRecepcion;
}  // namespace nodo

inline constexpr std::string_view FIN_POR_EQUIPO = "La persona del equipo terminó la sesión.";
inline constexpr std::string_view FIN_SESION = "Sesión terminada.";

// Builds the outgoing session (voice from `servicios`, first route text) and
// places it (Estado held by the caller). Returns the session it replaced, to
// be dropped after the lock is released.
std::optional<Sesion> instalar_sesion_saliente(Estado& e, const Compartido& c, const ServiciosSesion& servicios,
                                               std::string nombre, std::string sistema, std::vector<Pantalla> pantallas,
                                               std::shared_ptr<nodo::Conexion> conexion, EmisorCola<Mensaje> salida,
                                               Permisos permisos, bool recordado);

// Hands a command answer to the request waiting for it: Estado first, then
// the map's lock; the answer goes after both are released. Unknown numbers
// and a missing session drop it.
void entregar_respuesta(const Compartido& c, const std::shared_ptr<nodo::Conexion>& conexion,
                        RespuestaComando respuesta);

struct DatosSesionTecnico {
    std::shared_ptr<nodo::Conexion> conexion;
    std::unique_ptr<nodo::FlujoEnvio> envio;
    std::unique_ptr<nodo::FlujoRecepcion> recepcion;
    LlavePublica llave;
    Aceptacion aceptacion;
};

// Installs the session (only while `intento` is still Estado.sesiones.intento_conexion)
// and reads until it ends. The final text, or none when the attempt was
// cancelled before the install.
boost::asio::awaitable<std::optional<std::string>> sesion_tecnico(DatosSesionTecnico datos, Compartido compartido,
                                                                  uint64_t intento, EntornoCompartido entorno);

}  // namespace brinvel
