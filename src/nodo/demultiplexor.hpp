// Which handler takes an incoming packet, by its first bytes and the way it
// came: control messages, STUN answers, a packet of a known connection, or the
// first packet of a new one. Everything else is dropped.
#pragma once

#include <ngtcp2/ngtcp2.h>

#include <cstdint>
#include <functional>
#include <span>

namespace brinvel::nodo {

enum class DestinoPaquete { disco, stun, conexion, nueva_conexion, descartar };

struct PaqueteClasificado {
    DestinoPaquete destino = DestinoPaquete::descartar;
    std::span<const uint8_t> cid;  // the destination connection ID, for `conexion`
    ngtcp2_pkt_hd cabecera{};      // for `nueva_conexion`
};

// `cid_conocido` tells whether a destination connection ID is one of ours. A
// new connection starts only through the relay, which names the sender's key.
PaqueteClasificado clasificar_paquete(std::span<const uint8_t> datos, bool por_relevo,
                                      const std::function<bool(std::span<const uint8_t>)>& cid_conocido);

}  // namespace brinvel::nodo
