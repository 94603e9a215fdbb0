// The phases of an incoming handshake. Each gives the next what it needs, or
// the way out: a refusal the technician reads, or an error only this
// computer's log shows. They run in order on the handshake task; the Estado
// lock is held for short sections only, never across a wait.
#pragma once

#include "base/error.hpp"
#include "base/llave_publica.hpp"
#include "estado/estado.hpp"
#include "nodo/nodo.hpp"
#include "proto/mensaje.hpp"
#include "red/entorno.hpp"
#include "red/entrante.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace brinvel {

struct ControlClaves;

// One incoming attempt while its handshake runs. The reservation of the
// incoming slot, once taken, lives as long as the attempt: through its
// farewell, or on into the session.
struct Entrante {
    std::shared_ptr<nodo::Conexion> conexion;
    Compartido compartido;
    std::shared_ptr<ControlClaves> claves;
    EntornoCompartido entorno;
    nodo::FlujoBi flujo;  // the session stream, once accepted
    ReservaEntrante reserva;
};

// Said to the technician in a farewell.
struct Rechazo {
    std::string texto;
};

// How a handshake ends short of a session.
using Salida = std::variant<Rechazo, Error>;

template <class T>
using Fase = boost::system::result<T, Salida>;

// The technician as the greeting and the connection present them.
struct Visitante {
    Saludo saludo;
    std::string nombre;  // the greeting's, cut to MAXIMO_NOMBRE_TECNICO characters
    LlavePublica llave;  // the key the connection proved
};

// What the person, or a remembered access, grants.
struct Admision {
    Permisos permisos;
    bool recordado = false;
};

// Accepts the session stream into `en.flujo` and reads the greeting, each
// within its time; a greeting of another version is refused.
boost::asio::awaitable<Fase<Visitante>> recibir_saludo(Entrante& en);

// None when the technician's key has no remembered access. Otherwise admitted
// at once, holding the slot in `en.reserva`, or refused when the slot is busy.
std::optional<Fase<Admision>> admitir_recordado(Entrante& en, const Visitante& v);

// The typed key against the session key, with the lockout and the pace of
// wrong-key answers. A right key forgets the wrong ones of its identities.
boost::asio::awaitable<Fase<void>> probar_clave(Entrante& en, const Visitante& v);

// Reserves the slot in `en.reserva` and asks the person through a request,
// which goes again whatever the outcome.
boost::asio::awaitable<Fase<Admision>> pedir_permiso(Entrante& en, const Visitante& v);

// Writes the acceptance, bounded so that a peer that reads nothing cannot
// keep this computer busy.
boost::asio::awaitable<Fase<void>> enviar_aceptacion(Entrante& en, const Admision& a);

}  // namespace brinvel
