// Relay packets handed from one thread to another a batch at a time: the
// bytes of every packet in one buffer and where each lies, so that once the
// buffers have grown a batch costs no allocation.
#pragma once

#include "base/llave_publica.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brinvel {

// A batch's buffers keep their room up to this size. A burst (a flood of new
// connections, thousands of packets in one batch) grows them to megabytes,
// which are given back when the batch is emptied, not kept for good.
inline constexpr size_t MAXIMO_LOTE_RELEVO_RETENIDO = 256 * 1024;

class LoteRelevo {
public:
    void agregar(const LlavePublica& origen, std::span<const uint8_t> datos) {
        paquetes_.push_back({origen, bytes_.size(), datos.size()});
        bytes_.insert(bytes_.end(), datos.begin(), datos.end());
    }
    // Appends the packets of `otro` from its `desde`-th on, at most `cuantos`.
    void agregar_de(const LoteRelevo& otro, size_t desde, size_t cuantos) {
        for (size_t i = desde; i < otro.size() && cuantos > 0; ++i, --cuantos) agregar(otro.origen(i), otro.datos(i));
    }
    // Empty, keeping the buffers' room unless a burst grew them past the bound.
    void limpiar() {
        if (capacidad() > MAXIMO_LOTE_RELEVO_RETENIDO) {
            bytes_ = {};
            paquetes_ = {};
            return;
        }
        bytes_.clear();
        paquetes_.clear();
    }
    void intercambiar(LoteRelevo& otro) noexcept {
        bytes_.swap(otro.bytes_);
        paquetes_.swap(otro.paquetes_);
    }

    size_t size() const { return paquetes_.size(); }
    bool empty() const { return paquetes_.empty(); }
    const LlavePublica& origen(size_t i) const { return paquetes_[i].origen; }
    std::span<const uint8_t> datos(size_t i) const { return {bytes_.data() + paquetes_[i].inicio, paquetes_[i].largo}; }

private:
    size_t capacidad() const { return bytes_.capacity() + paquetes_.capacity() * sizeof(Entrada); }

    struct Entrada {
        LlavePublica origen;
        size_t inicio;
        size_t largo;
    };
    std::vector<uint8_t> bytes_;
    std::vector<Entrada> paquetes_;
};

}  // namespace brinvel
