// Packets out, in three steps as ngtcp2's examples write them: choose a
// stream, write one packet, gather runs of equal packets for one GSO send.
#include "nodo/conexion_quic.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace brinvel::nodo {

namespace {

constexpr size_t MAX_TROZOS_PAQUETE = 16;
// Below this round trip packets are not spaced out: a pause that short costs
// a timer and a wake-up per burst, and a path that fast takes the bursts.
// The path's least round trip decides, not the smoothed one, which our own
// bursts queue up past the mark and would switch spacing on and off.
constexpr uint64_t RTT_MIN_ESPACIADO = NGTCP2_MILLISECONDS;

}  // namespace

void ConexionInterna::programar_escritura() {
    if (escritura_programada_ || cierre_) return;
    escritura_programada_ = true;
    asio::post(entorno_->hebra(), [self = shared_from_this()] { self->escribir(); });
}

FlujoInterno* ConexionInterna::elegir_flujo(const std::vector<int64_t>& bloqueados) {
    if (ngtcp2_conn_get_max_data_left(conn_) == 0) return nullptr;
    for (auto it = con_datos_.begin(); it != con_datos_.end();) {
        auto fi = flujos_.find(*it);
        if (fi == flujos_.end() || !fi->second->tiene_para_enviar()) {
            it = con_datos_.erase(it);
            continue;
        }
        if (std::find(bloqueados.begin(), bloqueados.end(), *it) == bloqueados.end()) return fi->second.get();
        ++it;
    }
    return nullptr;
}

ngtcp2_ssize ConexionInterna::escribir_paquete(uint8_t* dest, size_t max, uint64_t ts,
                                               std::vector<int64_t>& bloqueados) {
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    for (;;) {
        ngtcp2_ssize n = 0;
        if (!dgram_salida_.empty()) {
            int aceptado = 0;
            auto& d = dgram_salida_.front();
            ngtcp2_vec v{d.data(), d.size()};
            n = ngtcp2_conn_writev_datagram(conn_, &ps.path, &pi, dest, max, &aceptado, NGTCP2_WRITE_DATAGRAM_FLAG_MORE,
                                            0, &v, 1, ts);
            if (aceptado) quitar_datagrama();
            if (n == NGTCP2_ERR_WRITE_MORE) continue;
            if (n == NGTCP2_ERR_INVALID_STATE || n == NGTCP2_ERR_INVALID_ARGUMENT) {
                quitar_datagrama();  // the peer takes no (such) datagrams
                continue;
            }
            if (n < 0) {
                fallo(int(n));
                return -1;
            }
            if (n == 0 && !aceptado && ngtcp2_conn_get_cwnd_left(conn_) >= max) {
                quitar_datagrama();  // does not fit a packet now: drop it rather than stall
                continue;
            }
            return n;
        }

        auto* f = elegir_flujo(bloqueados);
        std::array<std::span<const uint8_t>, MAX_TROZOS_PAQUETE> trozos;
        std::array<ngtcp2_vec, MAX_TROZOS_PAQUETE> vecs;
        size_t nvec = 0;
        bool fin = false;
        int64_t id = -1;
        if (f) {
            id = f->id;
            nvec = f->por_enviar(trozos, fin);
            for (size_t i = 0; i < nvec; ++i) vecs[i] = {const_cast<uint8_t*>(trozos[i].data()), trozos[i].size()};
        }
        uint32_t flags = NGTCP2_WRITE_STREAM_FLAG_MORE | (fin ? NGTCP2_WRITE_STREAM_FLAG_FIN : 0);
        ngtcp2_ssize escritos = -1;
        n = ngtcp2_conn_writev_stream(conn_, &ps.path, &pi, dest, max, &escritos, flags, id,
                                      nvec ? vecs.data() : nullptr, nvec, ts);
        if (f && escritos >= 0) {
            f->escrito(uint64_t(escritos), fin);
            // Take turns between streams; the entry moves rather than being
            // made again (this runs once per packet).
            auto it = std::find(con_datos_.begin(), con_datos_.end(), f->id);
            if (it == con_datos_.end()) {
                if (f->tiene_para_enviar()) con_datos_.push_back(f->id);
            } else if (f->tiene_para_enviar()) {
                con_datos_.splice(con_datos_.end(), con_datos_, it);
            } else {
                con_datos_.erase(it);
            }
        }
        if (n == NGTCP2_ERR_WRITE_MORE) continue;
        if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
            bloqueados.push_back(id);
            continue;
        }
        if (n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
            // Not by us: the peer asked us to stop (ngtcp2 has reset it).
            if (f) f->detenido_por_par(std::nullopt);
            con_datos_.remove(id);
            continue;
        }
        if (n < 0) {
            fallo(int(n));
            return -1;
        }
        return n;
    }
}

void ConexionInterna::escribir() {
    escritura_programada_ = false;
    if (!conn_ || cierre_) return;
    auto ts = ahora_ns();
    const size_t max_pl = std::min(entorno_->carga_udp(par_, establecida_), MAX_CARGA_UDP);
    const size_t max_paquetes = std::clamp<size_t>(ngtcp2_conn_get_send_quantum(conn_) / max_pl, 1, MAX_SEGMENTOS_GSO);

    auto enviar = [&](std::span<const uint8_t> datos, size_t segmento) {
        entorno_->enviar_paquetes(par_, datos, segmento, establecida_);
    };
    // A turn sends everything before it returns: the shared buffer is free again after it.
    LoteGso& lote_ = entorno_->lote_gso();
    lote_.empezar(max_paquetes, max_pl, establecida_);
    std::vector<int64_t> bloqueados;
    bool seguir_luego = false;
    for (;;) {
        auto n = escribir_paquete(lote_.siguiente(), max_pl, ts, bloqueados);
        if (n < 0) return;  // the connection failed
        if (n == 0) {
            lote_.vaciar(enviar);
            break;
        }
        if (!lote_.agregar(size_t(n), enviar)) {
            // One send quantum per turn; let received packets in before the next.
            seguir_luego = true;
            break;
        }
    }
    ngtcp2_conn_stat st;
    ngtcp2_conn_get_conn_stat(conn_, &st);
    if (st.min_rtt >= RTT_MIN_ESPACIADO) ngtcp2_conn_update_pkt_tx_time(conn_, ts);
    if (seguir_luego) programar_escritura();
    rearmar_temporizador();
}

}  // namespace brinvel::nodo
