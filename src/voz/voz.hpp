// The voice part of a session: the "voz" thread that owns the sound devices,
// and the two datagram tasks. On both sides the speakers open at once; the
// microphone opens when the thread receives true on Voz.microfono.
#pragma once

#include "estado/estado.hpp"
#include "estado/sesion.hpp"
#include "plataforma/audio.hpp"
#include "voz/muestras.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace brinvel {

namespace nodo {
class Conexion;
}

// Starts the thread and the two tasks on `ejecutor`; never waits, so it may
// run while Estado is held. Throws "hilo de voz" when the thread cannot start.
// `compartido` only receives the notice of a microphone that did not open.
Voz iniciar_voz(std::shared_ptr<nodo::Conexion> conexion, std::shared_ptr<CapaAudio> audio, Compartido compartido,
                boost::asio::any_io_executor ejecutor);

// Tells the user why the microphone did not open; called on the "voz" thread.
using AvisoMicrofono = std::function<void(const std::string& motivo)>;

// The thread's body; returns once the on/off queue is closed.
void hilo_voz(ReceptorCola<bool> ordenes, ColaReproduccion cola, EmisorCola<BloqueMicrofono> envio,
              std::shared_ptr<std::atomic<uint32_t>> nivel_microfono, std::shared_ptr<std::atomic<bool>> abierto,
              std::shared_ptr<CapaAudio> audio, AvisoMicrofono aviso);

Resultado<std::unique_ptr<FlujoAudio>> abrir_bocinas(CapaAudio& audio, const DispositivoAudio& dispositivo,
                                                     ColaReproduccion cola);
// `cerrado` marks the blocks of this stream; set once it is released.
Resultado<std::unique_ptr<FlujoAudio>> abrir_microfono(CapaAudio& audio, const DispositivoAudio& dispositivo,
                                                       EmisorCola<BloqueMicrofono> envio,
                                                       std::shared_ptr<std::atomic<uint32_t>> nivel,
                                                       std::shared_ptr<const std::atomic<bool>> cerrado);

}  // namespace brinvel
