// Wire format shared by the relay server and its client.
//
// After TLS and an HTTP/1.1 upgrade ("GET /relevo", "Upgrade: brinvel-relevo/1",
// answered with 101) both directions carry frames:
//   type (1 byte) | body length (2 bytes, big-endian) | body
// The server speaks first with a challenge; the client answers with its key and
// its signature of the challenge; the server answers with a welcome carrying the
// address it sees the client at. Only then do packets flow.
#pragma once

#include "base/error.hpp"
#include "base/llave_publica.hpp"

#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brinvel {

// Largest packet carried in one frame. The QUIC layer keeps its datagrams
// (max_tx_udp_payload_size) at or under this size, or they cannot use the relay.
inline constexpr size_t MAXIMO_PAQUETE_RELEVO = 4096;
inline constexpr size_t ENCABEZADO_TRAMA = 3;
inline constexpr size_t MAXIMO_CUERPO_TRAMA = 32 + MAXIMO_PAQUETE_RELEVO;

inline constexpr std::string_view RUTA_RELEVO = "/relevo";
inline constexpr std::string_view PROTOCOLO_RELEVO = "brinvel-relevo/1";
// Signed together with the server's challenge, so the signature is good for
// nothing else.
inline constexpr std::string_view CONTEXTO_FIRMA_RELEVO = "brinvel/relevo/1|";
inline constexpr size_t TAMANO_DESAFIO = 32;
inline constexpr size_t TAMANO_FIRMA = 64;
inline constexpr size_t MAXIMO_PING = 8;

enum class TipoTrama : uint8_t {
    desafio = 0x01,      // server → client: TAMANO_DESAFIO random bytes
    identidad = 0x02,    // client → server: public key (32) + signature (64)
    bienvenida = 0x03,   // server → client: the client's address as the server sees it
    enviar = 0x10,       // client → server: destination key (32) + packet
    recibido = 0x11,     // server → client: source key (32) + packet
    par_ausente = 0x12,  // server → client: a destination key with no connection
    ping = 0x20,         // either way: up to MAXIMO_PING bytes, answered by pong
    pong = 0x21,
};

struct Trama {
    TipoTrama tipo;
    std::span<const uint8_t> cuerpo;
};

// Size of the whole frame at the front of `datos`, or 0 while it is still
// incomplete. A declared body over MAXIMO_CUERPO_TRAMA is an error.
Resultado<size_t> medir_trama(std::span<const uint8_t> datos);

// The frame at the front of `datos`, whose size medir_trama gave.
Trama leer_trama(std::span<const uint8_t> datos);

// Appends one frame whose body is `a` followed by `b`.
void agregar_trama(std::vector<uint8_t>& destino, TipoTrama tipo, std::span<const uint8_t> a,
                   std::span<const uint8_t> b = {});

// The text the client signs: the context followed by the challenge.
std::vector<uint8_t> mensaje_a_firmar(std::span<const uint8_t> desafio);

// Address encoding of the welcome frame: 4 or 16 address bytes, then the port
// big-endian. IPv4-mapped IPv6 addresses travel as IPv4.
std::vector<uint8_t> codificar_direccion(const boost::asio::ip::udp::endpoint& e);
std::optional<boost::asio::ip::udp::endpoint> decodificar_direccion(std::span<const uint8_t> datos);

// An IPv4-mapped IPv6 address as plain IPv4; any other address unchanged.
boost::asio::ip::address sin_mapeo(const boost::asio::ip::address& a);

}  // namespace brinvel
