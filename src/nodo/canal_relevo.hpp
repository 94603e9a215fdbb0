// What the endpoint needs of its relay connection: packets to and from keys,
// and whether the connection is up. The relay client is one implementation;
// an in-memory hub (relevo_memoria.hpp) is another, for tests.
#pragma once

#include "nodo/llave_par.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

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
    // The next packet, or nothing once stopped.
    virtual boost::asio::awaitable<std::optional<PaqueteCanal>> recibir() = 0;
    // A packet already waiting, taken without waiting: after one wake the
    // endpoint takes the rest of the batch this way. Nothing when none is.
    virtual std::optional<PaqueteCanal> intentar_recibir() { return std::nullopt; }
    // This computer's address as the relay saw it, when known.
    virtual std::optional<boost::asio::ip::udp::endpoint> direccion_observada() const = 0;
    // The largest packet the relay carries.
    virtual size_t max_paquete() const = 0;
};

}  // namespace brinvel::nodo
