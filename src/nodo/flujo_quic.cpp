#include "nodo/flujo_quic.hpp"

#include <algorithm>
#include <cstring>

namespace brinvel::nodo {

namespace {

constexpr size_t MAX_TROZO = 256 << 10;
constexpr size_t BLOQUE_RX = 64 << 10;
// More than any one packet takes: what is offered beyond it is looked at
// again for the next packet, once per packet.
constexpr uint64_t OFERTA_SUFICIENTE = 64 << 10;
// Receive buffers a stream keeps for reuse: a transfer allocates (and faults
// in) no fresh memory per packet once it runs.
constexpr size_t MAX_LIBRES = 2;
// Send chunks are larger and many are in flight at once: the ones freed by
// acknowledgements go back to a pool of the thread (the endpoint's), as many
// as one full send buffer, so a steady transfer takes every chunk from it.
constexpr size_t MAX_TROZOS_LIBRES = MAX_BUFER_ENVIO / MAX_TROZO + 1;

std::vector<std::vector<uint8_t>>& trozos_libres() {
    thread_local std::vector<std::vector<uint8_t>> libres;
    return libres;
}

std::vector<uint8_t> tomar_libre(std::vector<std::vector<uint8_t>>& libres) {
    if (libres.empty()) return {};
    auto v = std::move(libres.back());
    libres.pop_back();
    v.clear();
    return v;
}

void soltar_libre(std::vector<std::vector<uint8_t>>& libres, std::vector<uint8_t>&& v, size_t maximo = MAX_LIBRES) {
    if (libres.size() < maximo && v.capacity() > 0) libres.push_back(std::move(v));
}

void soltar_trozo(std::vector<uint8_t>&& v) { soltar_libre(trozos_libres(), std::move(v), MAX_TROZOS_LIBRES); }

}  // namespace

Error error_reiniciado(uint64_t c) {
    return Error("el otro equipo canceló el flujo (código " + std::to_string(c) + ")");
}

Error error_detenido(uint64_t c) {
    if (c == CODIGO_DESCONOCIDO) return Error("el otro equipo detuvo el flujo");
    return Error("el otro equipo detuvo el flujo (código " + std::to_string(c) + ")");
}

// ---------------------------------------------------------------- receiving

void FlujoInterno::recibido(std::span<const uint8_t> d, bool fin) {
    // Straight into a parked reader's buffer while nothing waits before these
    // bytes: one copy fewer. The reader hears of them with the next batch.
    if (rx_bytes_ == 0 && lector_ && !lector_->hecho() && lector_llenado_ < lector_destino_.size()) {
        size_t k = std::min(d.size(), lector_destino_.size() - lector_llenado_);
        std::memcpy(lector_destino_.data() + lector_llenado_, d.data(), k);
        lector_llenado_ += k;
        rx_directo_ += k;
        d = d.subspan(k);
    }
    while (!d.empty()) {
        if (rx_.empty() || rx_.back().size() == rx_.back().capacity()) {
            rx_.push_back(tomar_libre(rx_libres_));
            rx_.back().reserve(std::max(BLOQUE_RX, d.size()));
        }
        auto& b = rx_.back();
        size_t k = std::min(d.size(), b.capacity() - b.size());
        b.insert(b.end(), d.begin(), d.begin() + k);
        d = d.subspan(k);
        rx_bytes_ += k;
    }
    if (fin) rx_fin_ = true;
}

size_t FlujoInterno::atender_lector(const std::optional<Error>& cerrada) {
    // Bytes already copied to the reader are consumed even if it has gone since.
    size_t copiado = std::exchange(rx_directo_, 0);
    if (!lector_) return copiado;
    if (lector_->hecho()) {
        lector_ = nullptr;
        return copiado;
    }
    if (rx_reiniciado_) {
        std::exchange(lector_, nullptr)->completar(error_reiniciado(*rx_reiniciado_));
        return copiado;
    }
    size_t del_bufer = 0;
    while (lector_llenado_ < lector_destino_.size() && !rx_.empty()) {
        auto& b = rx_.front();
        size_t k = std::min(b.size() - rx_pos_, lector_destino_.size() - lector_llenado_);
        std::memcpy(lector_destino_.data() + lector_llenado_, b.data() + rx_pos_, k);
        lector_llenado_ += k;
        rx_pos_ += k;
        del_bufer += k;
        if (rx_pos_ == b.size()) {
            soltar_libre(rx_libres_, std::move(b));
            rx_.pop_front();
            rx_pos_ = 0;
        }
    }
    rx_bytes_ -= del_bufer;
    copiado += del_bufer;
    bool lleno = lector_llenado_ == lector_destino_.size();
    bool sin_mas = rx_bytes_ == 0 && (rx_fin_ || cerrada);
    auto fallo = [&] { return rx_fin_ ? Error("el flujo terminó antes de tiempo") : *cerrada; };
    if (lector_exacto_) {
        if (lleno)
            std::exchange(lector_, nullptr)->completar(lector_llenado_);
        else if (sin_mas)
            std::exchange(lector_, nullptr)->completar(fallo());
    } else {
        if (lector_llenado_ > 0)
            std::exchange(lector_, nullptr)->completar(lector_llenado_);
        else if (sin_mas)
            std::exchange(lector_, nullptr)->completar(rx_fin_ ? Resultado<size_t>(size_t(0)) : *cerrada);
    }
    return copiado;
}

std::optional<Resultado<size_t>> FlujoInterno::leer(std::span<uint8_t> destino, bool exacto,
                                                    std::shared_ptr<Pendiente<Resultado<size_t>>> p) {
    if (lector_ && !lector_->hecho()) return Error("ya hay una lectura en curso en este flujo");
    if (rx_detenido_) return Error("el flujo se detuvo");
    if (destino.empty()) return size_t(0);
    lector_ = std::move(p);
    lector_destino_ = destino;
    lector_llenado_ = 0;
    lector_exacto_ = exacto;
    // The parked caller lives in lector_, so this stream outlives the hook.
    lector_->al_cancelar([this] { lector_ = nullptr; });
    return std::nullopt;
}

size_t FlujoInterno::descartar_rx() {
    size_t n = rx_bytes_;
    rx_.clear();
    rx_pos_ = 0;
    rx_bytes_ = 0;
    return n;
}

void FlujoInterno::reiniciado_por_par(uint64_t codigo) { rx_reiniciado_ = codigo; }

void FlujoInterno::detenido_localmente() {
    rx_detenido_ = true;
    if (lector_) std::exchange(lector_, nullptr)->completar(Error("el flujo se detuvo"));
}

// ---------------------------------------------------------------- sending

std::optional<Error> FlujoInterno::escribir(std::span<const uint8_t> datos,
                                            std::shared_ptr<Pendiente<Resultado<void>>> p,
                                            const std::optional<Error>& cerrada) {
    if (cerrada) return *cerrada;
    if (detenido_por_par_) return error_detenido(*detenido_por_par_);
    if (tx_reiniciado_) return Error("el flujo se canceló");
    if (fin_pedido_) return Error("el flujo ya se terminó");
    if (escritor_ && !escritor_->hecho()) return Error("ya hay una escritura en curso en este flujo");
    escritor_ = std::move(p);
    escritor_resto_ = datos;
    escritor_->al_cancelar([this] { escritor_ = nullptr; });
    return std::nullopt;
}

bool FlujoInterno::tomar() {
    if (!escritor_) return false;
    if (escritor_->hecho()) {
        escritor_ = nullptr;
        return false;
    }
    bool tomado = false;
    while (!escritor_resto_.empty() && tx_total_ - tx_confirmado_ < MAX_BUFER_ENVIO) {
        // Chunks are filled to their capacity, never grown past it: ngtcp2
        // keeps pointers into them, and a few large chunks are cheap to offer.
        if (tx_.empty() || tx_.back().size() == tx_.back().capacity()) {
            tx_.push_back(tomar_libre(trozos_libres()));
            tx_.back().reserve(MAX_TROZO);
        } else if (tx_sig_ == tx_.size()) {
            // The last chunk was wholly handed over: its new bytes are offered next.
            --tx_sig_;
            tx_sig_off_ -= tx_.back().size();
        }
        auto& b = tx_.back();
        size_t k = std::min<size_t>(
            {escritor_resto_.size(), MAX_BUFER_ENVIO - (tx_total_ - tx_confirmado_), b.capacity() - b.size()});
        b.insert(b.end(), escritor_resto_.begin(), escritor_resto_.begin() + k);
        tx_total_ += k;
        escritor_resto_ = escritor_resto_.subspan(k);
        tomado = true;
    }
    if (escritor_resto_.empty()) std::exchange(escritor_, nullptr)->completar({});
    return tomado;
}

std::optional<Error> FlujoInterno::pedir_fin(const std::optional<Error>& cerrada) {
    if (fin_pedido_) return std::nullopt;
    if (cerrada) return *cerrada;
    if (detenido_por_par_) return error_detenido(*detenido_por_par_);
    if (tx_reiniciado_) return Error("el flujo se canceló");
    if (escritor_ && !escritor_->hecho()) return Error("hay una escritura en curso en este flujo");
    fin_pedido_ = true;
    return std::nullopt;
}

void FlujoInterno::confirmado(uint64_t hasta) {
    tx_confirmado_ = std::max(tx_confirmado_, hasta);
    while (!tx_.empty() && tx_base_ + tx_.front().size() <= tx_confirmado_) {
        tx_base_ += tx_.front().size();
        soltar_trozo(std::move(tx_.front()));
        tx_.pop_front();
        if (tx_sig_ > 0) --tx_sig_;  // acknowledged bytes were handed over first
    }
    if (fin_enviado_ && tx_confirmado_ >= tx_total_) fin_confirmado_ = true;
    atender_recibido();
}

size_t FlujoInterno::por_enviar(std::span<std::span<const uint8_t>> trozos, bool& con_fin) const {
    size_t n = 0;
    uint64_t ofrecido = 0;
    uint64_t off = tx_sig_off_;
    for (size_t i = tx_sig_; i < tx_.size(); ++i) {
        if (n == trozos.size() || ofrecido >= OFERTA_SUFICIENTE) break;
        auto& t = tx_[i];
        uint64_t fin_trozo = off + t.size();
        if (fin_trozo > tx_escrito_) {
            size_t desde = tx_escrito_ > off ? size_t(tx_escrito_ - off) : 0;
            trozos[n++] = std::span<const uint8_t>(t).subspan(desde);
            ofrecido += t.size() - desde;
        }
        off = fin_trozo;
    }
    con_fin = fin_pedido_ && !fin_enviado_ && tx_escrito_ + ofrecido == tx_total_;
    return n;
}

void FlujoInterno::escrito(uint64_t n, bool fin) {
    tx_escrito_ += n;
    while (tx_sig_ < tx_.size() && tx_sig_off_ + tx_[tx_sig_].size() <= tx_escrito_) {
        tx_sig_off_ += tx_[tx_sig_].size();
        ++tx_sig_;
    }
    if (fin && tx_escrito_ == tx_total_) fin_enviado_ = true;
}

bool FlujoInterno::tiene_para_enviar() const {
    return !tx_reiniciado_ && !cerrado_ && (tx_escrito_ < tx_total_ || (fin_pedido_ && !fin_enviado_));
}

bool FlujoInterno::reiniciar() {
    if (tx_reiniciado_ || fin_confirmado_ || detenido_por_par_) return false;
    tx_reiniciado_ = true;
    Error err("el flujo se canceló");
    if (escritor_) std::exchange(escritor_, nullptr)->completar(err);
    for (auto& p : std::exchange(esperan_recibido_, {})) p->completar(err);
    return true;
}

void FlujoInterno::detenido_por_par(std::optional<uint64_t> codigo) {
    if (tx_reiniciado_ || fin_confirmado_) return;
    if (!detenido_por_par_ || codigo) detenido_por_par_ = codigo.value_or(CODIGO_DESCONOCIDO);
    auto err = error_detenido(*detenido_por_par_);
    if (escritor_) std::exchange(escritor_, nullptr)->completar(err);
    for (auto& p : std::exchange(esperan_recibido_, {})) p->completar(err);
}

void FlujoInterno::cerrado_por_transporte(bool envia, std::optional<uint64_t> codigo_par) {
    cerrado_ = true;
    if (envia && !tx_reiniciado_) {
        if (fin_enviado_ && tx_confirmado_ >= tx_total_) {
            fin_confirmado_ = true;
            atender_recibido();
        } else {
            // Closed before all we sent was taken: the peer stopped it.
            detenido_por_par(codigo_par);
        }
    }
    for (auto& t : tx_) soltar_trozo(std::move(t));
    tx_.clear();
    tx_base_ = tx_total_;
    tx_sig_ = 0;
    tx_sig_off_ = tx_total_;
    rx_libres_.clear();
    if (!rx_fin_ && !rx_reiniciado_) rx_fin_ = true;
}

void FlujoInterno::esperar_recibido(std::shared_ptr<Pendiente<Resultado<void>>> p,
                                    const std::optional<Error>& cerrada) {
    if (fin_confirmado_) return p->completar({});
    if (detenido_por_par_) return p->completar(error_detenido(*detenido_por_par_));
    if (tx_reiniciado_) return p->completar(Error("el flujo se canceló"));
    if (cerrada) return p->completar(*cerrada);
    esperan_recibido_.push_back(std::move(p));
}

void FlujoInterno::atender_recibido() {
    if (!fin_confirmado_) return;
    for (auto& p : std::exchange(esperan_recibido_, {})) p->completar({});
}

void FlujoInterno::conexion_terminada(const Error& e) {
    atender_lector(e);
    if (escritor_) std::exchange(escritor_, nullptr)->completar(e);
    for (auto& p : std::exchange(esperan_recibido_, {})) p->completar(e);
}

}  // namespace brinvel::nodo
