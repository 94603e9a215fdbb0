// One QUIC stream's bookkeeping, apart from ngtcp2: the bytes received and not
// yet read, the bytes taken from the writer and not yet acknowledged, the end
// and reset states, and the callers parked on them. The connection feeds it
// what ngtcp2 reports and hands ngtcp2 what it offers; everything runs on the
// endpoint's strand.
#pragma once

#include "asincronia/pendiente.hpp"
#include "base/error.hpp"

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace brinvel::nodo {

inline constexpr size_t MAX_BUFER_ENVIO = 4 << 20;  // bytes a send stream holds before writers wait
inline constexpr uint64_t CODIGO_DESCONOCIDO = UINT64_MAX;

Error error_reiniciado(uint64_t codigo);
Error error_detenido(uint64_t codigo);

class FlujoInterno {
public:
    explicit FlujoInterno(int64_t id) : id(id) {}

    const int64_t id;

    // ---- receiving

    // Data from the peer, in order.
    void recibido(std::span<const uint8_t> datos, bool fin);
    // Moves what is there to the parked reader and completes it when its
    // request is met. `cerrada` is the connection's error once it has ended.
    // Gives the bytes consumed (credit to hand back to the peer).
    size_t atender_lector(const std::optional<Error>& cerrada);
    // Parks a reader, or gives the answer at once (an error, or 0 bytes for an
    // empty buffer).
    std::optional<Resultado<size_t>> leer(std::span<uint8_t> destino, bool exacto,
                                          std::shared_ptr<Pendiente<Resultado<size_t>>> p);
    // Drops whatever is buffered; gives how many bytes were dropped.
    size_t descartar_rx();
    // The peer reset its half.
    void reiniciado_por_par(uint64_t codigo);
    // We stopped reading: the reader fails.
    void detenido_localmente();

    bool rx_terminado() const { return rx_fin_ || rx_reiniciado_; }
    bool rx_detenido() const { return rx_detenido_; }
    bool rx_descartado() const { return rx_detenido_ || rx_reiniciado_.has_value(); }

    // ---- sending

    // Parks a writer whose bytes are taken as room allows; an error when the
    // stream cannot take them. `cerrada` as above.
    std::optional<Error> escribir(std::span<const uint8_t> datos, std::shared_ptr<Pendiente<Resultado<void>>> p,
                                  const std::optional<Error>& cerrada);
    bool escritor_esperando() const { return escritor_ != nullptr; }
    // Takes from the parked writer as far as the send buffer allows; true
    // when anything new is there to send.
    bool tomar();
    // Asks for the end after the last byte taken; an error when it cannot.
    std::optional<Error> pedir_fin(const std::optional<Error>& cerrada);
    // The peer acknowledged everything below `hasta`.
    void confirmado(uint64_t hasta);
    // The bytes not yet handed to ngtcp2, as up to `trozos.size()` pieces
    // (enough for a packet, not necessarily all); gives how many pieces and
    // sets `con_fin` when the end goes with them.
    size_t por_enviar(std::span<std::span<const uint8_t>> trozos, bool& con_fin) const;
    // ngtcp2 took `n` of the offered bytes (and the end, when `fin`).
    void escrito(uint64_t n, bool fin);
    bool tiene_para_enviar() const;
    // We reset it: false when it was already over.
    bool reiniciar();
    // The peer stopped it (with this code, when known).
    void detenido_por_par(std::optional<uint64_t> codigo);
    // ngtcp2 is done with the stream: a send half (`envia`) not wholly
    // acknowledged was stopped by the peer.
    void cerrado_por_transporte(bool envia, std::optional<uint64_t> codigo_par);
    void esperar_recibido(std::shared_ptr<Pendiente<Resultado<void>>> p, const std::optional<Error>& cerrada);

    // The connection ended: every parked caller fails with `e`.
    void conexion_terminada(const Error& e);

    uint64_t tx_guardados_para_pruebas() const { return tx_total_ - tx_base_; }  // kept for retransmission
    bool fin_pedido() const { return fin_pedido_; }
    bool cerrado() const { return cerrado_; }

    // A stream the peer opened has been handed to the application.
    void entregar() { entregado_ = true; }
    bool entregado() const { return entregado_; }
    // True the first time: its slot goes back to the peer once.
    bool devolver_credito() { return !std::exchange(credito_devuelto_, true); }

private:
    void atender_recibido();

    // Receiving.
    std::deque<std::vector<uint8_t>> rx_;
    size_t rx_pos_ = 0;  // read position in rx_.front()
    size_t rx_bytes_ = 0;
    size_t rx_directo_ = 0;  // copied straight to the reader since it was last served
    bool rx_fin_ = false;
    std::optional<uint64_t> rx_reiniciado_;  // the peer reset it with this code
    bool rx_detenido_ = false;               // we stopped it
    std::shared_ptr<Pendiente<Resultado<size_t>>> lector_;
    std::span<uint8_t> lector_destino_;
    size_t lector_llenado_ = 0;
    bool lector_exacto_ = false;
    std::vector<std::vector<uint8_t>> rx_libres_;

    // Sending. Chunks stay until acknowledged: ngtcp2 reads them again to retransmit.
    std::deque<std::vector<uint8_t>> tx_;
    uint64_t tx_base_ = 0;     // stream offset of tx_.front()
    uint64_t tx_total_ = 0;    // stream offset after the last byte taken
    uint64_t tx_escrito_ = 0;  // offset handed to ngtcp2
    // The first chunk not wholly handed to ngtcp2, and its stream offset: the
    // offer for each packet starts there, not at the oldest unacknowledged one.
    size_t tx_sig_ = 0;
    uint64_t tx_sig_off_ = 0;
    uint64_t tx_confirmado_ = 0;  // acknowledged offset
    bool fin_pedido_ = false;
    bool fin_enviado_ = false;
    bool fin_confirmado_ = false;
    bool tx_reiniciado_ = false;
    std::optional<uint64_t> detenido_por_par_;
    std::shared_ptr<Pendiente<Resultado<void>>> escritor_;
    std::span<const uint8_t> escritor_resto_;
    std::vector<std::shared_ptr<Pendiente<Resultado<void>>>> esperan_recibido_;

    bool cerrado_ = false;  // ngtcp2 is done with it
    bool entregado_ = false;
    bool credito_devuelto_ = false;
};

}  // namespace brinvel::nodo
