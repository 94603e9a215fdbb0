#include "rutas/udp_lotes.hpp"

#include "base/sistema.hpp"
#include "rutas/disco.hpp"
#include "rutas/lote_gso.hpp"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace brinvel::nodo {

namespace ip = boost::asio::ip;

SocketUdp::SocketUdp(ip::udp::socket s, bool doble) : s_(std::move(s)), doble_(doble), bufer_(LOTE * TAM) {
    recibidos_.reserve(MAX_RECIBIDOS);
}

Resultado<SocketUdp> SocketUdp::abrir(const boost::asio::any_io_executor& ex, uint16_t puerto) {
    boost::system::error_code ec;
    ip::udp::socket s(ex);
    bool doble = true;
    s.open(ip::udp::v6(), ec);
    if (!ec) s.set_option(ip::v6_only(false), ec);
    if (!ec) s.bind(ip::udp::endpoint(ip::address_v6::any(), puerto), ec);
    if (ec) {
        // No IPv6 here: IPv4 alone.
        boost::system::error_code ec4;
        ip::udp::socket s4(ex);
        s4.open(ip::udp::v4(), ec4);
        if (!ec4) s4.bind(ip::udp::endpoint(ip::address_v4::any(), puerto), ec4);
        if (ec4) return Error("no se pudo abrir el puerto UDP: " + texto_del_sistema(ec4));
        s = std::move(s4);
        doble = false;
    }
    s.non_blocking(true, ec);
    int tam = 8 << 20;
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVBUF, &tam, sizeof tam);
    ::setsockopt(s.native_handle(), SOL_SOCKET, SO_SNDBUF, &tam, sizeof tam);
    int uno = 1;
    ::setsockopt(s.native_handle(), SOL_UDP, UDP_GRO, &uno, sizeof uno);  // fine if refused
    return SocketUdp(std::move(s), doble);
}

uint16_t SocketUdp::puerto() const {
    boost::system::error_code ec;
    auto p = s_.local_endpoint(ec);
    return ec ? 0 : p.port();
}

SocketUdp::Punto SocketUdp::a_socket(const Punto& p0) const {
    auto p = normalizar(p0);
    if (doble_ && p.address().is_v4()) return Punto(ip::make_address_v6(ip::v4_mapped, p.address().to_v4()), p.port());
    return p;
}

void SocketUdp::enviar(const Punto& destino0, std::span<const uint8_t> datos, size_t segmento) {
    if (!s_.is_open() || datos.empty()) return;
    auto destino = a_socket(destino0);
    if (!doble_ && destino.address().is_v6()) return;
    int fd = s_.native_handle();
    while (!datos.empty()) {
        size_t n = datos.size();
        if (!gso_ && n > segmento) n = segmento;
        // The kernel's limits per call; past them the whole send fails.
        size_t max_segmentos = std::clamp<size_t>(MAX_BYTES_GSO / segmento, 1, MAX_SEGMENTOS_GSO);
        if (n > segmento * max_segmentos) n = segmento * max_segmentos;
        msghdr msg{};
        iovec iov{const_cast<uint8_t*>(datos.data()), n};
        msg.msg_name = destino.data();
        msg.msg_namelen = socklen_t(destino.size());
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(uint16_t))]{};
        if (n > segmento) {
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr* c = CMSG_FIRSTHDR(&msg);
            c->cmsg_level = SOL_UDP;
            c->cmsg_type = UDP_SEGMENT;
            c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
            uint16_t seg = uint16_t(segmento);
            std::memcpy(CMSG_DATA(c), &seg, sizeof seg);
        }
        ssize_t r;
        do r = ::sendmsg(fd, &msg, MSG_DONTWAIT);
        while (r < 0 && errno == EINTR);
        if (r < 0 && n > segmento && (errno == EIO || errno == EINVAL || errno == ENOPROTOOPT)) {
            gso_ = false;  // no GSO on this system or route: one packet per call
            continue;
        }
        datos = datos.subspan(n);
    }
}

std::span<const SocketUdp::Recibido> SocketUdp::recibir_lote() {
    recibidos_.clear();
    if (!s_.is_open()) return {};
    std::array<mmsghdr, LOTE> msgs{};
    std::array<iovec, LOTE> iovs{};
    std::array<sockaddr_storage, LOTE> dirs{};
    constexpr size_t CONTROL = CMSG_SPACE(sizeof(int));
    alignas(cmsghdr) std::array<char, LOTE * CONTROL> control{};
    for (size_t i = 0; i < LOTE; ++i) {
        iovs[i] = {bufer_.data() + i * TAM, TAM};
        msgs[i].msg_hdr.msg_iov = &iovs[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = &dirs[i];
        msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
        msgs[i].msg_hdr.msg_control = control.data() + i * CONTROL;
        msgs[i].msg_hdr.msg_controllen = CONTROL;
    }
    int n;
    do n = ::recvmmsg(s_.native_handle(), msgs.data(), LOTE, MSG_DONTWAIT, nullptr);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return {};
    for (int i = 0; i < n; ++i) {
        auto& h = msgs[size_t(i)].msg_hdr;
        if (h.msg_flags & MSG_TRUNC) continue;
        Punto desde;
        if (h.msg_namelen > desde.capacity()) continue;
        std::memcpy(desde.data(), &dirs[size_t(i)], h.msg_namelen);
        desde.resize(h.msg_namelen);
        desde = normalizar(desde);
        size_t segmento = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&h); c; c = CMSG_NXTHDR(&h, c))
            if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
                int v = 0;
                std::memcpy(&v, CMSG_DATA(c), sizeof v);
                segmento = size_t(v);
            }
        const uint8_t* p = bufer_.data() + size_t(i) * TAM;
        size_t largo = msgs[size_t(i)].msg_len;
        if (segmento == 0) segmento = largo;
        for (size_t off = 0; off < largo && recibidos_.size() < MAX_RECIBIDOS; off += segmento)
            recibidos_.push_back(Recibido{{p + off, std::min(segmento, largo - off)}, desde});
    }
    return recibidos_;
}

void SocketUdp::cerrar() {
    boost::system::error_code ec;
    s_.close(ec);
}

}  // namespace brinvel::nodo
