#include "rutas/interfaces_red.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

namespace {

constexpr size_t CABECERAS_V4 = 20 + 8;
constexpr size_t CABECERAS_V6 = 40 + 8;
constexpr uint16_t PUERTO_CUALQUIERA = 9;  // a connect() only picks the route

}  // namespace

std::optional<size_t> carga_udp_ruta(const ip::address& a) {
    bool v4 = a.is_v4() || (a.is_v6() && a.to_v6().is_v4_mapped());
    int fd = ::socket(v4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    sockaddr_storage ss{};
    socklen_t largo = 0;
    if (v4) {
        auto b = a.is_v4() ? a.to_v4().to_bytes() : ip::make_address_v4(ip::v4_mapped, a.to_v6()).to_bytes();
        auto* s4 = reinterpret_cast<sockaddr_in*>(&ss);
        s4->sin_family = AF_INET;
        s4->sin_port = htons(PUERTO_CUALQUIERA);
        std::memcpy(&s4->sin_addr, b.data(), 4);
        largo = sizeof(sockaddr_in);
    } else {
        auto b = a.to_v6().to_bytes();
        auto* s6 = reinterpret_cast<sockaddr_in6*>(&ss);
        s6->sin6_family = AF_INET6;
        s6->sin6_port = htons(PUERTO_CUALQUIERA);
        std::memcpy(&s6->sin6_addr, b.data(), 16);
        s6->sin6_scope_id = a.to_v6().scope_id();
        largo = sizeof(sockaddr_in6);
    }
    int mtu = 0;
    socklen_t lm = sizeof mtu;
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&ss), largo) == 0 &&
              ::getsockopt(fd, v4 ? IPPROTO_IP : IPPROTO_IPV6, v4 ? IP_MTU : IPV6_MTU, &mtu, &lm) == 0;
    ::close(fd);
    size_t cab = v4 ? CABECERAS_V4 : CABECERAS_V6;
    if (!ok || mtu <= 0 || size_t(mtu) <= cab) return std::nullopt;
    return size_t(mtu) - cab;
}

}  // namespace brinvel::nodo
