// Path discovery between two endpoints: control messages (ping, pong,
// call-me-maybe) through the relay and over UDP, and the periodic pass that
// probes candidate paths and notices a direct path that stopped carrying.
#include "nodo/nucleo_nodo.hpp"

#include <boost/asio/redirect_error.hpp>

namespace brinvel::nodo {

namespace {

using namespace std::chrono_literals;

constexpr auto PERIODO_LATIDO = 100ms;
constexpr auto VIDA_PAR_INACTIVO = 60s;

}  // namespace

asio::awaitable<void> NucleoNodo::bucle_latido(std::shared_ptr<NucleoNodo> self) {
    for (;;) {
        self->latido_.expires_after(PERIODO_LATIDO);
        boost::system::error_code ec;
        co_await self->latido_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (self->cerrado_del_todo_) co_return;
        self->latido();
    }
}

void NucleoNodo::enviar_disco(const LlavePublica& a, const MensajeDisco& m, std::optional<PuntoUdp> por_udp) {
    auto v = caja_.sellar(a, m);
    if (v.empty() || cerrado_del_todo_) return;
    if (por_udp) {
        if (!cortado()) udp_.enviar(*por_udp, v, v.size());
    } else {
        canal_->enviar(a, v);
    }
}

void NucleoNodo::enviar_ping(const LlavePublica& a, Par& par, const PuntoUdp& p, Reloj::time_point ahora) {
    enviar_disco(a, PingDisco{par.ruta.ping_a(p, ahora)}, p);
}

void NucleoNodo::enviar_llamame(const LlavePublica& a) {
    enviar_disco(a, LlamameDisco{candidatos_propios()}, std::nullopt);
}

void NucleoNodo::procesar_disco(std::span<const uint8_t> datos, std::optional<PuntoUdp> desde,
                                std::optional<LlavePublica> origen) {
    // Every check that costs nothing comes before the cryptography.
    auto remitente = remitente_disco(datos);
    if (!remitente) return;
    if (origen && *origen != *remitente) return;  // the relay says otherwise: forged
    // Over UDP nobody vouches for the sender: only peers we know (dialled,
    // connected, or introduced by the relay) may make us open a box.
    if (!origen && !pares_.contains(*remitente)) return;
    auto abierto = caja_.abrir(datos);
    if (!abierto) return;
    auto& [quien, m] = *abierto;
    auto it = pares_.find(quien);
    if (it == pares_.end()) {
        if (pares_.size() >= MAX_PARES) return;
        it = pares_.emplace(quien, Par(tiempos_)).first;
    }
    auto& par = it->second;
    par.ultimo_uso = Reloj::now();
    auto ahora = Reloj::now();

    if (auto* ping = std::get_if<PingDisco>(&m)) {
        if (!desde) return;
        enviar_disco(quien, PongDisco{ping->txid, *desde}, desde);
        // Ping back at once while there is no direct path: that address
        // got through to us, and our ping opens our own NAT towards it.
        if (!par.ruta.directo(ahora) && !par.ruta.pingueado_hace(*desde, ahora, 1000ms))
            enviar_ping(quien, par, *desde, ahora);
    } else if (auto* pong = std::get_if<PongDisco>(&m)) {
        if (!desde) return;
        if (reflejadas_.size() < 4 &&
            std::find(reflejadas_.begin(), reflejadas_.end(), normalizar(pong->visto)) == reflejadas_.end())
            reflejadas_.push_back(normalizar(pong->visto));
        if (par.ruta.pong(pong->txid, *desde, ahora)) publicar_caminos_de(quien);
    } else if (auto* ll = std::get_if<LlamameDisco>(&m)) {
        for (auto& c : ll->candidatos) par.ruta.agregar_candidato(c, ahora);
        for (auto& c : ll->candidatos) enviar_ping(quien, par, c, ahora);
        if (par.ruta.toca_llamame(ahora, true)) enviar_llamame(quien);
    }
}

void NucleoNodo::publicar_caminos_de(const LlavePublica& l) {
    for (auto& c : conexiones_)
        if (c->par() == l) actualizar_caminos_de(*c);
}

// Periodic pass: pings due, call-me-maybe, suspect paths, published paths.
void NucleoNodo::latido() {
    auto ahora = Reloj::now();
    cerrar_sin_saludo(ahora);
    if (directo_permitido()) {
        for (auto& c : conexiones_) {
            if (!c->establecida() || c->terminada()) continue;
            auto& par = obtener_par(c->par());
            // Two probe timeouts in a row on the direct path: it no longer carries.
            if (par.ruta.directo(ahora) && c->ptos_seguidos() >= 2) par.ruta.sospechar(ahora);
        }
        for (auto& [llave, par] : pares_) {
            if (par.conexiones == 0) continue;
            for (auto& [p, txid] : par.ruta.pings_debidos(ahora)) enviar_disco(llave, PingDisco{txid}, p);
            if (par.ruta.toca_llamame(ahora)) enviar_llamame(llave);
        }
    }
    for (auto it = pares_.begin(); it != pares_.end();)
        it = it->second.conexiones == 0 && ahora - it->second.ultimo_uso > VIDA_PAR_INACTIVO ? pares_.erase(it)
                                                                                             : std::next(it);
    for (auto& c : conexiones_) actualizar_caminos_de(*c);
}

}  // namespace brinvel::nodo
