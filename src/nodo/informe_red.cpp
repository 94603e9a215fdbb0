// The network report: STUN from the endpoint's own socket to the relay's two
// ports tells this computer's public addresses and whether its NAT maps by
// destination; with the local interfaces and the router's forwarded port they
// are the candidates a peer may reach us at.
#include "nodo/nucleo_nodo.hpp"

#include "nodo/relevo_cliente.hpp"
#include "rutas/interfaces_red.hpp"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/redirect_error.hpp>

#include <sodium.h>

namespace brinvel::nodo {

namespace {

using namespace std::chrono_literals;
namespace ip = asio::ip;

constexpr auto PERIODO_INFORME = 60s;
constexpr auto ESPERA_STUN = 1500ms;

}  // namespace

asio::awaitable<void> NucleoNodo::bucle_informe(std::shared_ptr<NucleoNodo> self) {
    while (!self->cerrado_del_todo_) {
        co_await self->medir_red();
        self->espera_informe_.expires_after(PERIODO_INFORME);
        boost::system::error_code ec;
        co_await self->espera_informe_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
}

asio::awaitable<void> NucleoNodo::medir_red() {
    std::vector<ip::address> servidores;
    if (auto u = leer_url_relevo(relevo_.url)) {
        // On the caller's context: a slow name server must not hold the
        // endpoint's thread, nor its close.
        ip::udp::resolver r(del_llamador_);
        boost::system::error_code ec;
        auto lista = co_await r.async_resolve(u->host, "", asio::redirect_error(asio::use_awaitable, ec));
        if (!ec)
            for (auto& e : lista) {
                auto a = normalizar(e.endpoint()).address();
                bool ya = std::any_of(servidores.begin(), servidores.end(),
                                      [&](const ip::address& x) { return x.is_v4() == a.is_v4(); });
                if (!ya && (udp_.doble_pila() || a.is_v4())) servidores.push_back(a);
            }
    }
    if (cerrado_del_todo_) co_return;
    stun_.clear();
    for (auto& a : servidores)
        for (uint16_t puerto : {relevo_.puerto_quic, relevo_.puerto_stun2}) {
            if (puerto == 0) continue;
            ConsultaStun c;
            randombytes_buf(c.transaccion.data(), c.transaccion.size());
            c.servidor = PuntoUdp(a, puerto);
            stun_.push_back(c);
        }
    // A few tries: a lost request or answer is not a verdict.
    asio::steady_timer t(hebra_);
    for (int intento = 0; intento < 3 && !cerrado_del_todo_; ++intento) {
        for (auto& c : stun_)
            if (!c.mapeada && !cortado()) {
                auto pedido = solicitud_stun(c.transaccion);
                udp_.enviar(c.servidor, pedido, pedido.size());
            }
        auto todas = [&] {
            return std::all_of(stun_.begin(), stun_.end(), [](const ConsultaStun& c) { return c.mapeada; });
        };
        for (int paso = 0; paso < 10 && !todas() && !cerrado_del_todo_; ++paso) {
            t.expires_after(ESPERA_STUN / 30);
            boost::system::error_code ec;
            co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
        if (todas()) break;
    }
    if (cerrado_del_todo_) co_return;

    InformeRedNodo inf;
    for (bool v4 : {true, false}) {
        std::vector<PuntoUdp> vistas;
        for (auto& c : stun_)
            if (c.servidor.address().is_v4() == v4 && c.mapeada) vistas.push_back(*c.mapeada);
        if (vistas.empty()) continue;
        (v4 ? inf.udp_v4 : inf.udp_v6) = true;
        (v4 ? inf.publica_v4 : inf.publica_v6) = vistas.front();
        // Both ports answered: a mapping that differs by destination shows here.
        size_t puertos = 0;
        for (auto& c : stun_)
            if (c.servidor.address().is_v4() == v4) ++puertos;
        if (vistas.size() >= 2 && vistas.size() == puertos)
            (v4 ? inf.mapeo_varia_v4 : inf.mapeo_varia_v6) = vistas[0] != vistas[1];
    }
    for (auto& d : direcciones_locales())
        if (es_ipv6_global(d.ip)) inf.ipv6_global = true;
    std::lock_guard l(m_informe_);
    informe_ = inf;
}

std::vector<PuntoUdp> NucleoNodo::candidatos_propios() {
    std::vector<PuntoUdp> r;
    auto agregar = [&](const PuntoUdp& p) {
        auto n = normalizar(p);
        if (n.port() == 0 || n.address().is_unspecified()) return;
        if (!udp_.doble_pila() && n.address().is_v6()) return;
        if (std::find(r.begin(), r.end(), n) == r.end() && r.size() < MAX_CANDIDATOS) r.push_back(n);
    };
    if (mapeada_) agregar(*mapeada_);
    for (auto& p : reflejadas_) agregar(p);
    if (auto inf = informe()) {
        if (inf->publica_v4) agregar(*inf->publica_v4);
        if (inf->publica_v6) agregar(*inf->publica_v6);
    }
    if (auto o = canal_->direccion_observada()) agregar(PuntoUdp(o->address(), udp_.puerto()));
    auto locales = direcciones_locales();
    uint16_t puerto = udp_.puerto();
    for (bool bucle : {false, true})
        for (auto& d : locales)
            if (d.bucle == bucle) agregar(PuntoUdp(d.ip, puerto));
    return r;
}

}  // namespace brinvel::nodo
