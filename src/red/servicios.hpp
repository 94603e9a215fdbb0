// The session services that the two session loops start, behind one record so
// that each can be filled, replaced in tests, or be still missing. A member
// left empty means the service is absent: input and clipboard messages are
// dropped, commands with control are answered "No se pudo ejecutar.", the
// voice part stays empty, no screen or file stream runs.
//
// None of these may take the Estado lock: `iniciar_voz` runs while it is held.
#pragma once

#include "asincronia/cola.hpp"
#include "base/error.hpp"
#include "captura/capturador.hpp"
#include "captura/pantallas.hpp"
#include "control/cola_control.hpp"
#include "estado/estado.hpp"
#include "estado/sesion.hpp"
#include "portapapeles/portapapeles.hpp"
#include "proto/mensaje.hpp"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brinvel {

namespace nodo {
class Conexion;
}

struct ServiciosSesion {
    // The voice part of a session, on its own copy of the connection. Never
    // waits. `Compartido` only receives the notice of a microphone that did
    // not open (posted on the runtime, never under the caller's hold).
    std::function<Voz(std::shared_ptr<nodo::Conexion>, Compartido)> iniciar_voz;

    // Helped side, control permission: makes the input queue, starts the
    // "control" thread on its receiving end and returns the sending end; an
    // error when the thread cannot start.
    std::function<Resultado<EmisorControl>()> iniciar_control;

    // Both sides, copy-and-paste permission (called only with it): makes the
    // clipboard queue, starts the "portapapeles" thread with its receiving
    // end and `salida`, and returns the queue's sending end; an error when
    // the thread cannot start.
    std::function<Resultado<EmisorCola<TextoDelPar>>(EmisorCola<Mensaje> salida)> iniciar_portapapeles;

    // Helped side: the screen stream; runs until aborted with the session.
    std::function<boost::asio::awaitable<void>(std::shared_ptr<nodo::Conexion>, CeldasCaptura, uint32_t textura_maxima)>
        enviar_pantalla;

    // Technician side: accepts the peer's one-way streams (screen, files).
    std::function<boost::asio::awaitable<void>(std::shared_ptr<nodo::Conexion>, Compartido)> aceptar_flujos;

    // Helped side: accepts the technician's file streams.
    std::function<boost::asio::awaitable<void>(std::shared_ptr<nodo::Conexion>, Compartido, bool archivos)>
        aceptar_archivos;

    // Helped side, blocking (run on the blocking pool): the output and exit
    // code of one shell command.
    std::function<ResultadoComando(const std::string& comando)> correr_en_shell;

    // The displays announced in Aceptacion, and this computer's name.
    std::function<std::vector<Pantalla>()> listar_pantallas;
    std::function<std::string()> nombre_equipo;

    // Helped side: whether the display is Xwayland's, where the screen
    // cannot be shared (said when a session starts).
    std::function<bool()> pantalla_en_xwayland;
};

// The program's services: whatever this build has.
ServiciosSesion servicios_reales();

}  // namespace brinvel
