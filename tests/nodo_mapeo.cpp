// Asking a router for a forwarded port, against a fake NAT-PMP gateway and a
// fake UPnP router on loopback.
#include "rutas/mapeo_puertos.hpp"

#include "asincronia/runtime.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace brinvel::nodo {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Punto = MapeoPuertos::Punto;

// Collects the callback's findings.
struct Avisos {
    std::mutex m;
    std::vector<std::optional<Punto>> vistos;
    std::promise<Punto> primero;
    bool hay = false;
    MapeoPuertos::Aviso funcion() {
        return [this](std::optional<Punto> p) {
            std::lock_guard l(m);
            vistos.push_back(p);
            if (p && !hay) {
                hay = true;
                primero.set_value(*p);
            }
        };
    }
};

// A NAT-PMP gateway on 127.0.0.1:5351 that maps every request to one public port.
class PasarelaNatPmp {
public:
    bool abrir() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(5351);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        timeval tv{0, 100000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        hilo_ = std::thread([this] { servir(); });
        return true;
    }
    ~PasarelaNatPmp() {
        fin_ = true;
        if (hilo_.joinable()) hilo_.join();
        if (fd_ >= 0) close(fd_);
    }
    std::atomic<int> mapeos{0}, bajas{0};
    std::atomic<uint16_t> puerto_interno{0};

private:
    void servir() {
        while (!fin_) {
            uint8_t b[64];
            sockaddr_in de{};
            socklen_t l = sizeof de;
            ssize_t n = recvfrom(fd_, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&de), &l);
            if (n < 2 || b[0] != 0) continue;
            std::vector<uint8_t> r = {0, uint8_t(128 + b[1]), 0, 0, 0, 0, 0, 1};
            if (b[1] == 0) {
                r.insert(r.end(), {192, 0, 2, 77});  // the public address
            } else if (b[1] == 1 && n >= 12) {
                uint32_t vida = uint32_t(b[8]) << 24 | uint32_t(b[9]) << 16 | uint32_t(b[10]) << 8 | b[11];
                (vida ? mapeos : bajas)++;
                puerto_interno = uint16_t(b[4] << 8 | b[5]);
                r.insert(r.end(), {b[4], b[5], 0x9c, 0x40, b[8], b[9], b[10], b[11]});  // public port 40000
            } else {
                continue;
            }
            sendto(fd_, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&de), l);
        }
    }
    int fd_ = -1;
    std::atomic<bool> fin_{false};
    std::thread hilo_;
};

TEST(MapeoPuertos, NatPmpDaLaDireccionPublicaYAlDetenerseQuitaElMapeo) {
    PasarelaNatPmp pasarela;
    if (!pasarela.abrir()) GTEST_SKIP() << "el puerto 5351 de 127.0.0.1 está ocupado";
    Avisos avisos;
    OpcionesMapeo o;
    o.upnp = false;
    o.pasarela = "127.0.0.1";
    o.vida = 120s;
    o.espera = 1000ms;
    auto m = MapeoPuertos::iniciar(4321, o, avisos.funcion());
    auto f = avisos.primero.get_future();
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(f.get(), Punto(asio::ip::make_address("192.0.2.77"), 40000));
    EXPECT_EQ(pasarela.puerto_interno, 4321);
    m->detener();
    for (int i = 0; i < 1500 && pasarela.bajas == 0; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pasarela.bajas, 1);
}

TEST(MapeoPuertos, SinRouterQueRespondaAvisaQueNoHayMapeo) {
    Avisos avisos;
    OpcionesMapeo o;
    o.upnp = false;
    o.pasarela = "127.0.0.2";  // nobody answers there
    o.espera = 300ms;
    auto m = MapeoPuertos::iniciar(4321, o, avisos.funcion());
    for (int i = 0; i < 1500; ++i) {
        std::this_thread::sleep_for(20ms);
        std::lock_guard l(avisos.m);
        if (!avisos.vistos.empty()) break;
    }
    std::lock_guard l(avisos.m);
    ASSERT_EQ(avisos.vistos.size(), 1u);
    EXPECT_FALSE(avisos.vistos[0]);
}

// A UPnP router: its description and the WANIPConnection actions the client uses.
class RouterUpnp {
public:
    explicit RouterUpnp(asio::any_io_executor ex) : aceptador_(ex, {asio::ip::make_address("127.0.0.1"), 0}) {
        asio::co_spawn(ex, aceptar(), asio::detached);
    }
    std::string url() const {
        return "http://127.0.0.1:" + std::to_string(aceptador_.local_endpoint().port()) + "/desc.xml";
    }
    std::mutex m;
    std::vector<std::string> acciones;
    std::string pedido_alta;

private:
    asio::awaitable<void> aceptar() {
        for (;;) {
            auto s = co_await aceptador_.async_accept(asio::use_awaitable);
            asio::co_spawn(aceptador_.get_executor(), atender(std::move(s)), asio::detached);
        }
    }
    asio::awaitable<void> atender(asio::ip::tcp::socket s) {
        beast::flat_buffer b;
        http::request<http::string_body> pedido;
        co_await http::async_read(s, b, pedido, asio::use_awaitable);
        http::response<http::string_body> r{http::status::ok, 11};
        r.set(http::field::content_type, "text/xml");
        if (pedido.target() == "/desc.xml") {
            r.body() = DESCRIPCION;
        } else {
            std::string accion(pedido[http::field::soapaction]);
            {
                std::lock_guard l(m);
                acciones.push_back(accion);
                if (accion.find("AddPortMapping") != std::string::npos) pedido_alta = pedido.body();
            }
            std::string cuerpo;
            if (accion.find("GetExternalIPAddress") != std::string::npos)
                cuerpo = "<u:GetExternalIPAddressResponse xmlns:u=\"" + SERVICIO +
                         "\"><NewExternalIPAddress>192.0.2.88</NewExternalIPAddress>"
                         "</u:GetExternalIPAddressResponse>";
            else if (accion.find("AddPortMapping") != std::string::npos)
                cuerpo = "<u:AddPortMappingResponse xmlns:u=\"" + SERVICIO + "\"/>";
            else
                cuerpo = "<u:DeletePortMappingResponse xmlns:u=\"" + SERVICIO + "\"/>";
            r.body() =
                "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body>" +
                cuerpo + "</s:Body></s:Envelope>";
        }
        r.prepare_payload();
        r.keep_alive(false);
        co_await http::async_write(s, r, asio::use_awaitable);
    }

    inline static const std::string SERVICIO = "urn:schemas-upnp-org:service:WANIPConnection:1";
    inline static const std::string DESCRIPCION = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANCommonInterfaceConfig:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANCommonIFC1</serviceId><controlURL>/cif</controlURL>
<eventSubURL>/ev</eventSubURL><SCPDURL>/cif.xml</SCPDURL></service></serviceList>
<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<serviceList><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId><controlURL>/ctl</controlURL>
<eventSubURL>/ev</eventSubURL><SCPDURL>/ip.xml</SCPDURL></service></serviceList>
</device></deviceList></device></deviceList></device></root>)";

    asio::ip::tcp::acceptor aceptador_;
};

TEST(MapeoPuertos, UpnpPideElPuertoAlRouterYLoQuitaAlDetenerse) {
    Runtime rt(1);
    RouterUpnp router(rt.ejecutor());
    Avisos avisos;
    OpcionesMapeo o;
    o.natpmp = false;
    o.url_igd = router.url();
    o.vida = 120s;
    auto m = MapeoPuertos::iniciar(4321, o, avisos.funcion());
    auto f = avisos.primero.get_future();
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(f.get(), Punto(asio::ip::make_address("192.0.2.88"), 4321));
    {
        std::lock_guard l(router.m);
        EXPECT_NE(router.pedido_alta.find("<NewProtocol>UDP</NewProtocol>"), std::string::npos);
        EXPECT_NE(router.pedido_alta.find("<NewInternalPort>4321</NewInternalPort>"), std::string::npos);
        EXPECT_NE(router.pedido_alta.find("<NewInternalClient>127.0.0.1</NewInternalClient>"), std::string::npos);
    }
    m->detener();
    bool quitado = false;
    for (int i = 0; i < 1500 && !quitado; ++i) {
        std::this_thread::sleep_for(20ms);
        std::lock_guard l(router.m);
        for (auto& a : router.acciones) quitado |= a.find("DeletePortMapping") != std::string::npos;
    }
    EXPECT_TRUE(quitado);
}

}  // namespace
}  // namespace brinvel::nodo
