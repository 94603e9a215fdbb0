// STUN Binding (RFC 5389): the relay tells an endpoint the public address its
// UDP packets come from, in the XOR-MAPPED-ADDRESS attribute.
#pragma once

#include "base/error.hpp"

#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brinvel {

// The relay's QUIC port, where it answers STUN; its second STUN port lets an
// endpoint tell whether its NAT mapping changes with the destination.
inline constexpr uint16_t PUERTO_RELEVO_QUIC = 7842;
inline constexpr uint16_t PUERTO_STUN_SECUNDARIO = 7844;

inline constexpr uint32_t COOKIE_STUN = 0x2112A442;
using TransaccionStun = std::array<uint8_t, 12>;

// A Binding request with this transaction id.
std::vector<uint8_t> solicitud_stun(const TransaccionStun& transaccion);

// Whether a UDP payload is a STUN message at all (to tell it apart from other
// traffic on a shared socket).
bool es_mensaje_stun(std::span<const uint8_t> datos);

// nullopt: not an answer to this transaction. Otherwise the mapped address of a
// success answer, or an error for an error answer or a malformed one.
std::optional<Resultado<boost::asio::ip::udp::endpoint>> leer_respuesta_stun(std::span<const uint8_t> datos,
                                                                             const TransaccionStun& transaccion);

// The server's side: the success answer to a Binding request that came from
// `origen`, or nullopt when `datos` is no well-formed Binding request.
std::optional<std::vector<uint8_t>> responder_stun(std::span<const uint8_t> datos,
                                                   const boost::asio::ip::udp::endpoint& origen);

}  // namespace brinvel
