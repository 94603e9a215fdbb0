// This computer's own addresses, from the interface list, and the packet
// size the route to an address takes.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <optional>
#include <vector>

namespace brinvel::nodo {

struct DireccionLocal {
    boost::asio::ip::address ip;
    bool bucle = false;  // loopback
};

// Addresses of the interfaces that are up (IPv6 link-local ones left out:
// they need a scope to be reached).
std::vector<DireccionLocal> direcciones_locales();

// The largest UDP payload the route to `a` takes without fragments: the
// MTU the system keeps for that route (its interface's, or a smaller one it
// learned from the network) less the IP and UDP headers. Nothing when the
// system has no route there. Sends nothing.
std::optional<size_t> carga_udp_ruta(const boost::asio::ip::address& a);

// A global unicast IPv6 address (2000::/3).
bool es_ipv6_global(const boost::asio::ip::address& a);

}  // namespace brinvel::nodo
