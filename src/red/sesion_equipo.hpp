// The helped computer's session loop, the writer both sides share, and the
// runner of the technician's shell commands.
#pragma once

#include "asincronia/cerrojo_fifo.hpp"
#include "asincronia/cola.hpp"
#include "estado/estado.hpp"
#include "red/entorno.hpp"
#include "red/entrante.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <memory>
#include <string>

namespace brinvel {

namespace nodo {
class Conexion;
class FlujoEnvio;
class FlujoRecepcion;
}  // namespace nodo

inline constexpr std::string_view TEXTO_SIN_CONTROL = "La persona del equipo no autorizó el control; no se ejecutó.";
inline constexpr std::string_view TEXTO_NO_SE_PUDO_EJECUTAR = "No se pudo ejecutar.";
inline constexpr std::string_view TEXTO_LISTO = "Listo para recibir asistencia";

struct DatosSesionEquipo {
    std::shared_ptr<nodo::Conexion> conexion;
    std::unique_ptr<nodo::FlujoEnvio> envio;
    std::unique_ptr<nodo::FlujoRecepcion> recepcion;
    std::string nombre;  // the technician's, at most 60 characters
    uint32_t textura_maxima = 0;
    Permisos permisos;
    bool recordado = false;
};

// Runs the session until the technician ends it or the connection is lost,
// then stops everything it started and clears its own slot.
boost::asio::awaitable<void> sesion_equipo(DatosSesionEquipo datos, Compartido compartido, ReservaEntrante reserva,
                                           EntornoCompartido entorno);

// Runs one command after the session's previous ones and queues its answer;
// once `terminada` is set it no longer starts, and its answer is dropped.
boost::asio::awaitable<void> correr_comando(std::string comando, uint32_t id, EmisorCola<Mensaje> salida,
                                            std::shared_ptr<CerrojoFifo> cerrojo_comandos, EntornoCompartido entorno,
                                            std::shared_ptr<const std::atomic<bool>> terminada);

}  // namespace brinvel
