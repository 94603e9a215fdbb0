#include "nodo/demultiplexor.hpp"

#include "nodo/conexion_quic.hpp"
#include "proto/stun.hpp"
#include "rutas/disco.hpp"

namespace brinvel::nodo {

PaqueteClasificado clasificar_paquete(std::span<const uint8_t> datos, bool por_relevo,
                                      const std::function<bool(std::span<const uint8_t>)>& cid_conocido) {
    PaqueteClasificado r;
    if (datos.empty()) return r;
    if (es_disco(datos)) {
        r.destino = DestinoPaquete::disco;
        return r;
    }
    if (!por_relevo && es_mensaje_stun(datos)) {
        r.destino = DestinoPaquete::stun;
        return r;
    }
    ngtcp2_version_cid vc;
    if (ngtcp2_pkt_decode_version_cid(&vc, datos.data(), datos.size(), LARGO_CID) != 0) return r;
    r.cid = {vc.dcid, vc.dcidlen};
    if (cid_conocido(r.cid)) {
        r.destino = DestinoPaquete::conexion;
        return r;
    }
    if (!por_relevo || !(datos[0] & 0x80)) return r;
    if (ngtcp2_accept(&r.cabecera, datos.data(), datos.size()) != 0) return r;
    if (r.cabecera.type == NGTCP2_PKT_INITIAL) r.destino = DestinoPaquete::nueva_conexion;
    return r;
}

}  // namespace brinvel::nodo
