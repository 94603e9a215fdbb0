// The network start: the endpoint, this computer's identity in Estado, the
// background tasks (key rotation, directory registration, online wait) and
// the accept loop that gives every incoming attempt its handshake task.
#pragma once

#include "directorio/cliente.hpp"
#include "estado/estado.hpp"
#include "estado/llaves.hpp"
#include "estado/servidores.hpp"
#include "red/entorno.hpp"
#include "red/servicios.hpp"
#include "red/tiempos.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>

namespace brinvel {

class Runtime;
namespace nodo {
class Nodo;
}

struct OpcionesRed {
    ServiciosSesion servicios = servicios_reales();
    TiemposRed tiempos;
    OpcionesRegistro registro;
    // The monotonic clock of the lockout; the steady clock when empty.
    std::function<Instante()> reloj;
};

// Loads the device key, builds the endpoint for `servidores` (its relay and
// extra CA; `directorio` is the directory address in use) and runs `arrancar_red`.
// On failure the status reads "No se pudo iniciar la red: …" and nothing starts.
// Started once by the application object; its handle is dropped.
boost::asio::awaitable<void> iniciar_red(std::string directorio, Servidores servidores, Compartido compartido,
                                         Runtime& runtime);

// Publishes `nodo`; with an empty `directorio` nothing is registered (tests without a directory).
// Otherwise: publishes `nodo` and this computer's address and code, starts the
// background tasks and runs the accept loop until the endpoint is closed.
boost::asio::awaitable<void> arrancar_red(std::shared_ptr<nodo::Nodo> nodo, LlaveSecreta llave, std::string directorio,
                                          Compartido compartido, Runtime& runtime, OpcionesRed opciones = {});

// At most `tiempos.en_linea` for the endpoint to come online, then the status;
// from then on the status follows the relay link (lost and back) while this
// endpoint is the one in Estado.
boost::asio::awaitable<void> esperar_en_linea(std::shared_ptr<nodo::Nodo> nodo, Compartido compartido,
                                              TiemposRed tiempos = {});

// Replaces the session key once it has expired; checks every `tiempos.rotacion`.
boost::asio::awaitable<void> rotar_clave(Compartido compartido, TiemposRed tiempos = {});

}  // namespace brinvel
