// Control messages between two endpoints, beside QUIC on the same socket and
// the same relay: ping (with a transaction id), pong (with the address the
// ping came from) and call-me-maybe (this side's candidate addresses). Each is
// sealed with a box between the two peers' keys (X25519 from Ed25519), so
// nobody else can forge or read one.
#pragma once

#include "rutas/llave_par.hpp"

#include <boost/asio/ip/udp.hpp>

#include <array>
#include <chrono>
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
// The sender's key as the message claims it, before anything is checked.
std::optional<LlavePublica> remitente_disco(std::span<const uint8_t> paquete);

// Opening a message from a key not seen before costs one X25519 computation
// (tens of microseconds); forged messages from fresh keys must not take the
// endpoint's time from honest traffic. At most this many new keys at once,
// refilled at this rate.
inline constexpr double MAX_LLAVES_NUEVAS_RAFAGA = 64;
inline constexpr double LLAVES_NUEVAS_POR_SEGUNDO = 200;

// The sealing keys of one endpoint. Thread-safe.
class CajaDisco {
public:
    explicit CajaDisco(const Secreto& secreto);
    ~CajaDisco();
    CajaDisco(const CajaDisco&) = delete;
    CajaDisco& operator=(const CajaDisco&) = delete;

    const LlavePublica& propia() const { return propia_; }

    // Empty when `destino` is not a usable key.
    std::vector<uint8_t> sellar(const LlavePublica& destino, const MensajeDisco& m);
    // The sender and the message, or nothing when it is not a valid message
    // sealed for this endpoint (or its sender is new and new keys are over
    // their rate).
    std::optional<std::pair<LlavePublica, MensajeDisco>> abrir(std::span<const uint8_t> paquete,
                                                               std::chrono::steady_clock::time_point ahora);
    std::optional<std::pair<LlavePublica, MensajeDisco>> abrir(std::span<const uint8_t> paquete) {
        return abrir(paquete, std::chrono::steady_clock::now());
    }
    // Forgets the key shared with a peer that is gone for good: a flood of
    // fresh keys would otherwise leave one record each, scattered through the
    // memory their connections gave back, keeping it from the system.
    void olvidar(const LlavePublica& otro);

private:
    const uint8_t* compartida(const LlavePublica& otro);
    bool ficha_nueva(std::chrono::steady_clock::time_point ahora);

    LlavePublica propia_;
    std::array<uint8_t, 32> x_secreta_{};
    mutable std::mutex m_;
    std::map<LlavePublica, std::optional<std::array<uint8_t, 32>>> compartidas_;
    double fichas_ = MAX_LLAVES_NUEVAS_RAFAGA;
    std::chrono::steady_clock::time_point relleno_{};
};

// Shared keys computed so far in this process (each one the costly step).
uint64_t llaves_disco_calculadas_para_pruebas();

// Plain encoding, exposed for tests.
std::vector<uint8_t> codificar_disco(const MensajeDisco& m);
std::optional<MensajeDisco> decodificar_disco(std::span<const uint8_t> cuerpo);

// Dual-stack sockets report IPv4 peers as ::ffff:a.b.c.d; this gives them back as IPv4.
PuntoUdp normalizar(const PuntoUdp& p);

}  // namespace brinvel::nodo
