// Voice between the two computers: microphone blocks go out as μ-law
// datagrams of the session's connection; received ones fill the playback
// queue. No acknowledgement or retransmission: a lost datagram is missing audio.
#pragma once

#include "asincronia/cola.hpp"
#include "nodo/nodo.hpp"
#include "voz/muestras.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace brinvel {

inline constexpr uint8_t TIPO_VOZ = 1;
inline constexpr size_t MUESTRAS_DATAGRAMA = 320;  // 20 ms
inline constexpr size_t LIMITE_COLA = 4000;        // 250 ms waiting at most

// Sends every full datagram's worth of microphone samples; ends when the
// block queue closes. Blocks of a stream closed since they were taken are dropped.
boost::asio::awaitable<void> enviar_voz(std::shared_ptr<nodo::Conexion> conexion,
                                        ReceptorCola<BloqueMicrofono> bloques);

// Decodes received voice into the playback queue and sets the speaker level;
// ends when the connection does.
boost::asio::awaitable<void> recibir_voz(std::shared_ptr<nodo::Conexion> conexion, ColaReproduccion cola,
                                         std::shared_ptr<std::atomic<uint32_t>> nivel_bocinas);

}  // namespace brinvel
