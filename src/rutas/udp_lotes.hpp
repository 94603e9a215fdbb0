// The endpoint's one UDP socket (IPv6 with IPv4 mapped, or IPv4 alone),
// sending runs of equal-sized packets in one system call (GSO) and receiving
// many datagrams per call.
#pragma once

#include "base/error.hpp"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace brinvel::nodo {

class SocketUdp {
public:
    using Punto = boost::asio::ip::udp::endpoint;

    static Resultado<SocketUdp> abrir(const boost::asio::any_io_executor& ex, uint16_t puerto);

    boost::asio::ip::udp::socket& socket() { return s_; }
    bool doble_pila() const { return doble_; }
    uint16_t puerto() const;

    // `datos` holds packets of `segmento` bytes back to back (the last may be
    // shorter). Errors are swallowed: a lost packet is QUIC's business.
    void enviar(const Punto& destino, std::span<const uint8_t> datos, size_t segmento);

    struct Recibido {
        std::span<const uint8_t> datos;
        Punto desde;
    };
    // Whatever is waiting, without blocking; empty when nothing is.
    std::span<const Recibido> recibir_lote();

    void cerrar();

private:
    explicit SocketUdp(boost::asio::ip::udp::socket s, bool doble);
    Punto a_socket(const Punto& p) const;

    // With GRO the kernel hands over runs of equal-sized packets in one buffer.
    static constexpr size_t LOTE = 16;
    static constexpr size_t TAM = 65536;
    static constexpr size_t MAX_RECIBIDOS = LOTE * 64;
    boost::asio::ip::udp::socket s_;
    bool doble_ = false;
    bool gso_ = true;
    std::vector<uint8_t> bufer_;
    std::vector<Recibido> recibidos_;
};

}  // namespace brinvel::nodo
