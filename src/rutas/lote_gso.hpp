// Packets out in runs for GSO: packets of one size back to back in one
// buffer, which the kernel splits; the last packet of a run may be shorter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace brinvel::nodo {

// What one GSO send may carry: the packets together must fit one UDP datagram
// (IPv4's 65,535 bytes less its headers), and the kernel splits at most 64.
inline constexpr size_t MAX_BYTES_GSO = 65507;
inline constexpr size_t MAX_SEGMENTOS_GSO = 64;

class LoteGso {
public:
    // Starts a turn of at most `max_paquetes` packets per run, none longer
    // than `max_largo`. `apartar`: a lone short packet may go after the run
    // that follows it (not while the handshake's packets must keep their
    // order). The buffers are kept from turn to turn.
    void empezar(size_t max_paquetes, size_t max_largo, bool apartar = true) {
        max_paquetes_ = max_paquetes;
        apartar_ = apartar;
        if (buf_.size() < (max_paquetes + 1) * max_largo) buf_.resize((max_paquetes + 1) * max_largo);
        usado_ = segmento_ = en_lote_ = 0;
        apartado_.clear();
    }

    // Where the next packet is written.
    uint8_t* siguiente() { return buf_.data() + usado_; }

    // Adds the packet of `largo` bytes just written at siguiente(). Calls
    // `enviar(datos, segmento)` with every run that is complete; false when
    // the turn is over (a short packet ended the run, or the run is full).
    template <class Enviar>
    bool agregar(size_t largo, Enviar&& enviar) {
        if (en_lote_ > 0 && largo > segmento_) {
            uint8_t* este = siguiente();
            if (apartar_ && en_lote_ == 1 && apartado_.empty()) {
                // A lone short packet (an ACK, most often) rides at the end
                // of the run that starts here, instead of going alone.
                apartado_.assign(buf_.data(), buf_.data() + usado_);
                std::memmove(buf_.data(), este, largo);
            } else {
                // A larger packet cannot join this run: the run goes first.
                otro_.assign(este, este + largo);
                vaciar(enviar);
                std::memcpy(buf_.data(), otro_.data(), largo);
            }
            usado_ = en_lote_ = 0;
        }
        if (en_lote_ == 0) segmento_ = largo;
        usado_ += largo;
        ++en_lote_;
        if (largo < segmento_ || en_lote_ >= max_paquetes_) {
            vaciar(enviar);
            return false;
        }
        return true;
    }

    // Sends what is gathered; a packet set apart ends the run when it fits.
    template <class Enviar>
    void vaciar(Enviar&& enviar) {
        bool cabe = en_lote_ < max_paquetes_ && apartado_.size() <= segmento_ && usado_ == en_lote_ * segmento_;
        if (!apartado_.empty() && cabe) {
            std::memcpy(siguiente(), apartado_.data(), apartado_.size());
            if (en_lote_ == 0) segmento_ = apartado_.size();
            usado_ += apartado_.size();
            ++en_lote_;
            apartado_.clear();
        }
        if (usado_) enviar(std::span<const uint8_t>(buf_.data(), usado_), segmento_);
        usado_ = segmento_ = en_lote_ = 0;
        if (!apartado_.empty()) {
            enviar(std::span<const uint8_t>(apartado_.data(), apartado_.size()), apartado_.size());
            apartado_.clear();
        }
    }

private:
    std::vector<uint8_t> buf_, apartado_, otro_;
    size_t max_paquetes_ = 1;
    bool apartar_ = true;
    size_t usado_ = 0, segmento_ = 0, en_lote_ = 0;
};

}  // namespace brinvel::nodo
