// This computer's own addresses, from the interface list.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <vector>

namespace brinvel::nodo {

struct DireccionLocal {
    boost::asio::ip::address ip;
    bool bucle = false;  // loopback
};

// Addresses of the interfaces that are up (IPv6 link-local ones left out:
// they need a scope to be reached).
std::vector<DireccionLocal> direcciones_locales();

// A global unicast IPv6 address (2000::/3).
bool es_ipv6_global(const boost::asio::ip::address& a);

}  // namespace brinvel::nodo
