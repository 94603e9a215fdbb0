// What the endpoint needs of its relay connection: packets to and from keys,
// and whether the connection is up. The relay client is one implementation;
// an in-memory hub (relevo_memoria.hpp) is another, for tests.
#pragma once

#include "nodo/lote_relevo.hpp"
#include "rutas/llave_par.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brinvel::nodo {

struct PaqueteCanal {
    LlavePublica origen;
    std::vector<uint8_t> datos;
};

class CanalRelevo {
public:
    virtual ~CanalRelevo() = default;
    virtual void iniciar() = 0;
    virtual void detener() = 0;
    virtual bool en_linea() const = 0;
    virtual boost::asio::awaitable<void> esperar_en_linea() = 0;
    // Never waits; packets that cannot go are dropped.
    virtual void enviar(const LlavePublica& destino, std::span<const uint8_t> paquete) = 0;
    // Packets of `segmento` bytes each (the last may be shorter) for one
    // destination, handed over at once.
    virtual void enviar_varios(const LlavePublica& destino, std::span<const uint8_t> datos, size_t segmento) {
        for (size_t off = 0; off < datos.size(); off += segmento)
            enviar(destino, datos.subspan(off, std::min(segmento, datos.size() - off)));
    }
    // The next packet, or nothing once stopped.
    virtual boost::asio::awaitable<std::optional<PaqueteCanal>> recibir() = 0;
    // The packets waiting (at least one: waits while none is), in place of
    // what `lote` held; false once stopped. `lote` must outlive the wait; the
    // wait keeps what it uses, so the channel's owner may go meanwhile. This
    // one takes a single packet; a channel that can hands over whole batches.
    virtual boost::asio::awaitable<bool> recibir_lote(LoteRelevo& lote) { return uno_en_lote(recibir(), lote); }
    // This computer's address as the relay saw it, when known.
    virtual std::optional<boost::asio::ip::udp::endpoint> direccion_observada() const = 0;
    // The largest packet the relay carries.
    virtual size_t max_paquete() const = 0;
    // The round trip to the relay as last measured; zero when unknown.
    virtual std::chrono::nanoseconds rtt() const { return {}; }

private:
    static boost::asio::awaitable<bool> uno_en_lote(boost::asio::awaitable<std::optional<PaqueteCanal>> espera,
                                                    LoteRelevo& lote) {
        lote.limpiar();
        auto p = co_await std::move(espera);
        if (!p) co_return false;
        lote.agregar(p->origen, p->datos);
        co_return true;
    }
};

}  // namespace brinvel::nodo
