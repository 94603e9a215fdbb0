// Control messages between two endpoints, beside QUIC on the same socket and
// the same relay: ping (with a transaction id), pong (with the address the
// ping came from) and call-me-maybe (this side's candidate addresses). Each is
// sealed with a box between the two peers' keys (X25519 from Ed25519), so
// nobody else can forge or read one.
#pragma once

#include "nodo/llave_par.hpp"

#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace brinvel::nodo {

// QUIC packets always have the fixed bit (0x40) of their first byte set; a
// control message starts with 0x00.
inline constexpr std::array<uint8_t, 6> MAGIA_DISCO = {0x00, 'B', 'R', 'V', 0xD1, 0x5C};
inline constexpr size_t MAX_CANDIDATOS = 16;

using Txid = std::array<uint8_t, 12>;
using PuntoUdp = boost::asio::ip::udp::endpoint;

struct PingDisco {
    Txid txid{};
    bool operator==(const PingDisco&) const = default;
};
struct PongDisco {
    Txid txid{};
    PuntoUdp visto;  // where the ping came from
    bool operator==(const PongDisco&) const = default;
};
struct LlamameDisco {
    std::vector<PuntoUdp> candidatos;
    bool operator==(const LlamameDisco&) const = default;
};
using MensajeDisco = std::variant<PingDisco, PongDisco, LlamameDisco>;

bool es_disco(std::span<const uint8_t> paquete);

// The sealing keys of one endpoint. Thread-safe.
class CajaDisco {
public:
    explicit CajaDisco(const Secreto& secreto);
    ~CajaDisco();
    CajaDisco(const CajaDisco&) = delete;
    CajaDisco& operator=(const CajaDisco&) = delete;

    const Llave& propia() const { return propia_; }

    // Empty when `destino` is not a usable key.
    std::vector<uint8_t> sellar(const Llave& destino, const MensajeDisco& m);
    // The sender and the message, or nothing when it is not a valid message
    // sealed for this endpoint.
    std::optional<std::pair<Llave, MensajeDisco>> abrir(std::span<const uint8_t> paquete);

private:
    const uint8_t* compartida(const Llave& otro);

    Llave propia_;
    std::array<uint8_t, 32> x_secreta_{};
    std::mutex m_;
    std::map<Llave, std::optional<std::array<uint8_t, 32>>, MenorLlave> compartidas_;
};

// Plain encoding, exposed for tests.
std::vector<uint8_t> codificar_disco(const MensajeDisco& m);
std::optional<MensajeDisco> decodificar_disco(std::span<const uint8_t> cuerpo);

// Dual-stack sockets report IPv4 peers as ::ffff:a.b.c.d; this gives them back as IPv4.
PuntoUdp normalizar(const PuntoUdp& p);

}  // namespace brinvel::nodo
