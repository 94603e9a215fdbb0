// Asks the home router to forward a public UDP port to the endpoint's socket,
// with NAT-PMP and else UPnP IGD (libnatpmp, miniupnpc). A forwarded port is
// a direct address that needs no hole punching. The libraries block, so the
// work runs on a thread of its own; its findings come back through a callback.
#pragma once

#include <boost/asio/ip/udp.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace brinvel::nodo {

struct OpcionesMapeo {
    bool natpmp = true;
    bool upnp = true;
    std::optional<std::string> pasarela;     // NAT-PMP gateway (IPv4) instead of the default route's
    std::optional<std::string> url_igd;      // the router's UPnP description instead of discovery
    std::chrono::seconds vida{3600};         // lease asked for; renewed at half of it
    std::chrono::milliseconds espera{2000};  // for each protocol's answers
};

class MapeoPuertos {
public:
    using Punto = boost::asio::ip::udp::endpoint;
    // Called on the mapper's thread: the public address, or nothing when no
    // router maps (any more).
    using Aviso = std::function<void(std::optional<Punto>)>;

    static std::shared_ptr<MapeoPuertos> iniciar(uint16_t puerto_local, OpcionesMapeo opciones, Aviso aviso);
    ~MapeoPuertos();
    MapeoPuertos(const MapeoPuertos&) = delete;
    MapeoPuertos& operator=(const MapeoPuertos&) = delete;

    // Stops renewing and removes the mapping, in the background.
    void detener();

    struct Interior;

private:
    explicit MapeoPuertos(std::shared_ptr<Interior> in) : in_(std::move(in)) {}
    std::shared_ptr<Interior> in_;
};

}  // namespace brinvel::nodo
