#include "nodo/interfaces_red.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

namespace brinvel::nodo {

namespace ip = boost::asio::ip;

std::vector<DireccionLocal> direcciones_locales() {
    std::vector<DireccionLocal> r;
    ifaddrs* lista = nullptr;
    if (getifaddrs(&lista) != 0) return r;
    for (auto* i = lista; i; i = i->ifa_next) {
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        bool bucle = i->ifa_flags & IFF_LOOPBACK;
        if (i->ifa_addr->sa_family == AF_INET) {
            auto* s = reinterpret_cast<sockaddr_in*>(i->ifa_addr);
            ip::address_v4::bytes_type b;
            std::memcpy(b.data(), &s->sin_addr, 4);
            r.push_back({ip::address_v4(b), bucle});
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            auto* s = reinterpret_cast<sockaddr_in6*>(i->ifa_addr);
            ip::address_v6::bytes_type b;
            std::memcpy(b.data(), &s->sin6_addr, 16);
            ip::address_v6 a(b);
            if (a.is_link_local()) continue;
            r.push_back({a, bucle});
        }
    }
    freeifaddrs(lista);
    auto igual = [](const DireccionLocal& x, const DireccionLocal& y) { return x.ip == y.ip; };
    auto menor = [](const DireccionLocal& x, const DireccionLocal& y) { return x.ip < y.ip; };
    std::sort(r.begin(), r.end(), menor);
    r.erase(std::unique(r.begin(), r.end(), igual), r.end());
    return r;
}

bool es_ipv6_global(const ip::address& a) {
    if (!a.is_v6()) return false;
    auto b = a.to_v6().to_bytes();
    return (b[0] & 0xE0) == 0x20;
}

}  // namespace brinvel::nodo
