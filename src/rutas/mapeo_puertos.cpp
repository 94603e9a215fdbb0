#include "rutas/mapeo_puertos.hpp"

#include <arpa/inet.h>
#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

namespace brinvel::nodo {

namespace ip = boost::asio::ip;
using Reloj = std::chrono::steady_clock;

// Where UPnP searches for the router.
constexpr const char* GRUPO_SSDP = "239.255.255.250";
constexpr uint16_t PUERTO_SSDP = 1900;
// What is searched for, in upnpDiscover's order.
constexpr const char* TIPOS_SSDP[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                      "urn:schemas-upnp-org:service:WANIPConnection:1",
                                      "urn:schemas-upnp-org:service:WANPPPConnection:1", "upnp:rootdevice"};

struct MapeoPuertos::Interior {
    uint16_t puerto_local = 0;
    OpcionesMapeo op;
    Aviso aviso;
    std::mutex m;
    std::condition_variable cv;
    bool detenido = false;

    // The mapping held now, to renew and to remove.
    enum class Via { ninguna, natpmp, upnp } via = Via::ninguna;
    uint16_t puerto_publico = 0;
    UPNPUrls urls{};
    IGDdatas datos{};
    bool urls_validas = false;
    std::string lan;

    ~Interior() {
        if (urls_validas) FreeUPNPUrls(&urls);
    }

    bool esperar(std::chrono::milliseconds d) {
        std::unique_lock l(m);
        return cv.wait_for(l, d, [&] { return detenido; });
    }

    // ---- NAT-PMP

    // One request and its answer, within the time limit.
    bool natpmp_pedir(natpmp_t& np, natpmpresp_t& resp) {
        auto fin = Reloj::now() + op.espera;
        int r;
        do {
            fd_set fds;
            FD_ZERO(&fds);
            FD_SET(np.s, &fds);
            timeval tv{};
            getnatpmprequesttimeout(&np, &tv);
            auto queda = std::chrono::duration_cast<std::chrono::microseconds>(fin - Reloj::now()).count();
            if (queda <= 0) return false;
            long espera = std::min<long>(queda, tv.tv_sec * 1000000L + tv.tv_usec);
            tv = {espera / 1000000L, espera % 1000000L};
            select(FD_SETSIZE, &fds, nullptr, nullptr, &tv);
            r = readnatpmpresponseorretry(&np, &resp);
        } while (r == NATPMP_TRYAGAIN);
        return r >= 0;
    }

    std::optional<Punto> natpmp(uint32_t vida) {
        natpmp_t np;
        in_addr_t gw = op.pasarela ? inet_addr(op.pasarela->c_str()) : 0;
        if (initnatpmp(&np, op.pasarela ? 1 : 0, gw) < 0) return std::nullopt;
        std::optional<Punto> r;
        natpmpresp_t resp{};
        if (sendpublicaddressrequest(&np) >= 0 && natpmp_pedir(np, resp) &&
            resp.type == NATPMP_RESPTYPE_PUBLICADDRESS) {
            ip::address_v4 publica(ntohl(resp.pnu.publicaddress.addr.s_addr));
            uint16_t pedido = puerto_publico ? puerto_publico : puerto_local;
            if (sendnewportmappingrequest(&np, NATPMP_PROTOCOL_UDP, puerto_local, pedido, vida) >= 0 &&
                natpmp_pedir(np, resp) && resp.type == NATPMP_RESPTYPE_UDPPORTMAPPING && vida > 0) {
                puerto_publico = resp.pnu.newportmapping.mappedpublicport;
                r = Punto(publica, puerto_publico);
            }
        }
        closenatpmp(&np);
        return r;
    }

    // ---- UPnP IGD

    // Whether the system has a route to SSDP's multicast group. Without one
    // (the network is gone) miniupnpc would print its own bare English line
    // for each search it cannot send, and find nothing anyway.
    static bool hay_ruta_ssdp() {
        const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(PUERTO_SSDP);
        ::inet_pton(AF_INET, GRUPO_SSDP, &a.sin_addr);
        const bool hay = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return hay;
    }

    bool upnp_buscar() {
        if (urls_validas) return true;
        char lan_c[64] = {};
        int r = 0;
        if (op.url_igd) {
            r = UPNP_GetIGDFromUrl(op.url_igd->c_str(), &urls, &datos, lan_c, sizeof lan_c);
        } else {
            // One search per kind, as upnpDiscover makes them, each only
            // while the network is there (it may go away between two).
            UPNPDev* lista = nullptr;
            for (const char* tipo : TIPOS_SSDP) {
                if (!hay_ruta_ssdp()) return false;
                const char* const tipos[] = {tipo, nullptr};
                int error = 0;
                lista = upnpDiscoverDevices(tipos, int(op.espera.count()), nullptr, nullptr, UPNP_LOCAL_PORT_ANY, 0, 2,
                                            &error, 0);
                if (lista) break;
            }
            if (!lista) return false;
            r = UPNP_GetValidIGD(lista, &urls, &datos, lan_c, sizeof lan_c);
            freeUPNPDevlist(lista);
            if (r != 1 && r != 0) FreeUPNPUrls(&urls);
            if (r != 1) r = 0;
        }
        if (r != 1) return false;
        urls_validas = true;
        lan = lan_c;
        return true;
    }

    std::optional<Punto> upnp(uint32_t vida) {
        if (!upnp_buscar()) return std::nullopt;
        char externa[40] = {};
        if (UPNP_GetExternalIPAddress(urls.controlURL, datos.first.servicetype, externa) != 0) return std::nullopt;
        boost::system::error_code ec;
        auto publica = ip::make_address(externa, ec);
        if (ec || publica.is_unspecified()) return std::nullopt;
        auto interno = std::to_string(puerto_local);
        auto duracion = std::to_string(vida);
        // Our own port when free on the router, else another one.
        uint16_t candidatos[2] = {puerto_publico ? puerto_publico : puerto_local,
                                  uint16_t(49152 + std::random_device{}() % 16384)};
        for (uint16_t p : candidatos) {
            auto externo = std::to_string(p);
            if (UPNP_AddPortMapping(urls.controlURL, datos.first.servicetype, externo.c_str(), interno.c_str(),
                                    lan.c_str(), "Brinvel", "UDP", nullptr, duracion.c_str()) == 0) {
                puerto_publico = p;
                return Punto(publica, p);
            }
        }
        return std::nullopt;
    }

    // ---- the thread

    std::optional<Punto> mapear() {
        uint32_t vida = uint32_t(op.vida.count());
        if (op.natpmp && (via == Via::ninguna || via == Via::natpmp))
            if (auto r = natpmp(vida)) {
                via = Via::natpmp;
                return r;
            }
        if (op.upnp && (via == Via::ninguna || via == Via::upnp))
            if (auto r = upnp(vida)) {
                via = Via::upnp;
                return r;
            }
        via = Via::ninguna;
        puerto_publico = 0;
        return std::nullopt;
    }

    void quitar() {
        if (via == Via::natpmp) {
            natpmp(0);
        } else if (via == Via::upnp && urls_validas) {
            auto externo = std::to_string(puerto_publico);
            UPNP_DeletePortMapping(urls.controlURL, datos.first.servicetype, externo.c_str(), "UDP", nullptr);
        }
        via = Via::ninguna;
    }

    static void hilo(std::shared_ptr<Interior> in) {
        bool tenia = false;
        Punto anterior;
        for (;;) {
            auto r = in->mapear();
            if (!r || !tenia || *r != anterior) in->aviso(r);
            tenia = r.has_value();
            if (r) anterior = *r;
            // Renew at half the lease; with no router, look again now and then.
            auto pausa = r ? std::chrono::duration_cast<std::chrono::milliseconds>(in->op.vida) / 2
                           : std::chrono::milliseconds(std::chrono::minutes(5));
            if (in->esperar(pausa)) break;
        }
        in->quitar();
    }
};

std::shared_ptr<MapeoPuertos> MapeoPuertos::iniciar(uint16_t puerto_local, OpcionesMapeo opciones, Aviso aviso) {
    auto in = std::make_shared<Interior>();
    in->puerto_local = puerto_local;
    in->op = std::move(opciones);
    in->aviso = std::move(aviso);
    std::thread(&Interior::hilo, in).detach();
    return std::shared_ptr<MapeoPuertos>(new MapeoPuertos(std::move(in)));
}

MapeoPuertos::~MapeoPuertos() { detener(); }

void MapeoPuertos::detener() {
    {
        std::lock_guard l(in_->m);
        in_->detenido = true;
    }
    in_->cv.notify_all();
}

}  // namespace brinvel::nodo
