#include "nodo/nucleo_nodo.hpp"

#include "nodo/demultiplexor.hpp"
#include "nodo/relevo_cliente.hpp"
#include "proto/relevo_protocolo.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/redirect_error.hpp>

#include <ngtcp2/ngtcp2_crypto.h>
#include <sodium.h>

#include <malloc.h>

#include <algorithm>
#include <array>

namespace brinvel::nodo {

namespace {

using namespace std::chrono_literals;
namespace ip = asio::ip;

// Relay packets handled on one clock read (a batch may hold many more).
constexpr size_t PAQUETES_POR_LECTURA_DE_RELOJ = 256;

static_assert(MAX_CARGA_UDP <= MAXIMO_PAQUETE_RELEVO, "a QUIC packet must fit one relay packet");

std::string_view clave_cid(std::span<const uint8_t> cid) {
    return {reinterpret_cast<const char*>(cid.data()), cid.size()};
}

// The cores running on one endpoint thread. A core and its connections hold
// each other (the connections need the core for as long as work of theirs is
// queued); the loop ends when the last connection ends, or, when the thread's
// context shuts down with work still queued, here: the thread is joined by
// then, so nothing runs on the core while it lets its connections go.
class ServicioNucleos : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit ServicioNucleos(asio::execution_context& c) : asio::execution_context::service(c) {}

    void agregar(std::weak_ptr<NucleoNodo> n) {
        std::lock_guard l(m_);
        nucleos_.push_back(std::move(n));
    }

private:
    void shutdown() override {
        std::vector<std::weak_ptr<NucleoNodo>> todos;
        {
            std::lock_guard l(m_);
            todos.swap(nucleos_);
        }
        for (auto& w : todos)
            if (auto n = w.lock()) n->soltar_conexiones();
    }

    std::mutex m_;
    std::vector<std::weak_ptr<NucleoNodo>> nucleos_;
};

}  // namespace

NucleoNodo::NucleoNodo(std::shared_ptr<HiloNodo> hilo, asio::any_io_executor del_llamador, const Secreto& secreto,
                       std::vector<std::string> alpns, std::shared_ptr<CanalRelevo> canal, DireccionRelevo relevo,
                       OpcionesNodo opciones, TiemposRuta tiempos, SocketUdp udp, std::shared_ptr<CredencialesTls> cred)
    : hilo_(std::move(hilo)),
      del_llamador_(std::move(del_llamador)),
      hebra_(asio::make_strand(hilo_->ejecutor())),
      secreto_(secreto),
      llave_(llave_de_secreto(secreto)),
      alpns_(std::move(alpns)),
      canal_(std::move(canal)),
      relevo_(std::move(relevo)),
      opciones_(std::move(opciones)),
      tiempos_(tiempos),
      udp_(std::move(udp)),
      cred_(std::move(cred)),
      caja_(secreto),
      latido_(hebra_) {}

NucleoNodo::~NucleoNodo() { sodium_memzero(secreto_.data(), secreto_.size()); }

void NucleoNodo::arrancar() {
    auto self = shared_from_this();
    asio::use_service<ServicioNucleos>(asio::query(hilo_->ejecutor(), asio::execution::context)).agregar(self);
    // Everything set from this (the caller's) thread is set before the
    // endpoint's thread starts on it.
    if (opciones_.mapear_puertos && !opciones_.solo_relevo && !relevo_en_este_equipo()) {
        std::weak_ptr<NucleoNodo> w = self;
        mapeo_ = MapeoPuertos::iniciar(udp_.puerto(), opciones_.mapeo, [w](std::optional<PuntoUdp> p) {
            if (auto n = w.lock()) asio::post(n->hebra_, [n, p] { n->mapeada_ = p; });
        });
    }
    canal_->iniciar();
    asio::co_spawn(hebra_, bucle_udp(self), asio::detached);
    asio::co_spawn(hebra_, bucle_relevo(self), asio::detached);
    asio::co_spawn(hebra_, bucle_latido(self), asio::detached);
    asio::co_spawn(hebra_, bucle_informe(self), asio::detached);
}

bool NucleoNodo::relevo_en_este_equipo() const {
    auto u = leer_url_relevo(relevo_.url);
    if (!u) return false;
    if (u->host == "localhost") return true;
    boost::system::error_code ec;
    auto a = ip::make_address(u->host, ec);
    return !ec && a.is_loopback();
}

void NucleoNodo::registrar_cid(std::span<const uint8_t> cid, const std::shared_ptr<ConexionInterna>& c) {
    por_cid_[std::string(clave_cid(cid))] = c;
}

void NucleoNodo::retirar_cid(std::span<const uint8_t> cid) {
    if (auto it = por_cid_.find(clave_cid(cid)); it != por_cid_.end()) por_cid_.erase(it);
}

void NucleoNodo::enviar_paquetes(const LlavePublica& llave, std::span<const uint8_t> datos, size_t segmento,
                                 bool establecida) {
    if (cerrado_del_todo_) return;
    std::optional<PuntoUdp> dir;
    if (establecida && directo_permitido()) {
        auto it = pares_.find(llave);
        if (it != pares_.end()) dir = it->second.ruta.directo(Reloj::now());
    }
    if (dir) {
        udp_.enviar(*dir, datos, segmento);
        return;
    }
    canal_->enviar_varios(llave, datos, segmento);
}

size_t NucleoNodo::carga_udp(const LlavePublica& llave, bool establecida) {
    if (establecida && directo_permitido()) {
        auto it = pares_.find(llave);
        if (it != pares_.end()) {
            auto ahora = Reloj::now();
            if (auto dir = it->second.ruta.directo(ahora)) return carga_directa(it->second, *dir, ahora);
        }
    }
    return std::clamp(canal_->max_paquete(), MIN_CARGA_UDP, MAX_CARGA_UDP);
}

size_t NucleoNodo::carga_directa(Par& par, const PuntoUdp& dir, Reloj::time_point ahora) {
    // Within this computer the full size is known to pass.
    if (en_este_equipo(dir.address(), ahora)) return MAX_CARGA_UDP;
    // Elsewhere, what the system's route there takes; the size every QUIC
    // path carries when it cannot tell.
    auto& c = par.carga_directa;
    if (!c || c->hacia != dir || ahora - c->leida > VIGENCIA_CARGA_RUTA)
        c = Par::CargaRuta{dir, ahora, carga_udp_ruta(dir.address()).value_or(MIN_CARGA_UDP)};
    return std::clamp(c->carga, MIN_CARGA_UDP, MAX_CARGA_UDP);
}

bool NucleoNodo::en_este_equipo(const asio::ip::address& a, Reloj::time_point ahora) {
    if (a.is_loopback()) return true;
    if (!propias_ || ahora - propias_->first > VIGENCIA_DIRECCIONES_PROPIAS)
        propias_ = std::make_pair(ahora, direcciones_locales());
    auto& l = propias_->second;
    return std::any_of(l.begin(), l.end(), [&](const DireccionLocal& d) { return d.ip == a; });
}

void NucleoNodo::soltar_conexiones() {
    // Moved out first: a connection going may drop the last hold on this core.
    auto self = shared_from_this();
    auto conexiones = std::move(conexiones_);
    auto por_cid = std::move(por_cid_);
    auto intentos = std::move(intentos_);
    auto aceptadores = std::move(aceptadores_);
    auto sin_saludo = std::move(sin_saludo_);
    sin_saludo_.clear();
    conexiones_.clear();
    por_cid_.clear();
    intentos_.clear();
    aceptadores_.clear();
}

void NucleoNodo::conexion_terminada(const std::shared_ptr<ConexionInterna>& c) {
    sin_saludo_.erase(c);
    if (conexiones_.erase(c)) {
        auto it = pares_.find(c->par());
        if (it != pares_.end() && it->second.conexiones > 0) --it->second.conexiones;
        // A peer that never got past the greeting leaves nothing behind: a
        // flood of fresh keys would otherwise hold one record each for a
        // minute, scattered through the memory the connections gave back.
        if (c->sin_saludo && it != pares_.end() && it->second.conexiones == 0) {
            pares_.erase(it);
            caja_.olvidar(c->par());
        }
    }
}

std::chrono::nanoseconds NucleoNodo::rtt_inicial(const LlavePublica& par) {
    auto it = pares_.find(par);
    if (it != pares_.end()) {
        if (directo_permitido() && it->second.ruta.directo(Reloj::now())) {
            if (auto r = it->second.ruta.rtt_directo(); r.count() > 0) return r;
        }
        if (it->second.rtt_conocido.count() > 0) return it->second.rtt_conocido;
    }
    // A first connection goes through the relay: our way to it and the
    // peer's, taken as alike. Without it the handshake is paced as if the
    // round trip took a third of a second.
    return 2 * canal_->rtt();
}

std::optional<InformeRedNodo> NucleoNodo::informe() const {
    std::lock_guard l(m_informe_);
    return informe_;
}

void NucleoNodo::aceptar(std::shared_ptr<Pendiente<std::shared_ptr<ConexionInterna>>> p) {
    if (!intentos_.empty()) {
        auto c = std::move(intentos_.front());
        intentos_.pop_front();
        return p->completar(std::move(c));
    }
    if (cerrado_) return p->completar(nullptr);
    aceptadores_.push_back(std::move(p));
}

void NucleoNodo::marcar(const LlavePublica& destino, const std::string& alpn,
                        std::shared_ptr<Pendiente<Resultado<std::shared_ptr<ConexionInterna>>>> p) {
    if (p->hecho()) return;
    if (cerrado_) return p->completar(Error("el nodo está cerrado"));
    if (destino == llave_) return p->completar(Error("no se puede conectar consigo mismo"));
    auto r = ConexionInterna::como_cliente(shared_from_this(), destino, alpn);
    if (!r) return p->completar(r.error());
    auto c = *r;
    alta(c);
    auto& par = obtener_par(destino);
    if (directo_permitido() && par.ruta.toca_llamame(Reloj::now(), true)) enviar_llamame(destino);
    p->al_cancelar([c] { c->cerrar(0, {}); });
    std::weak_ptr<NucleoNodo> w = shared_from_this();
    auto espera = Pendiente<Resultado<void>>::crear(
        asio::bind_executor(hebra_,
                            [w, p, c, destino, alpn](boost::system::error_code, Resultado<void> r) {
                                auto n = w.lock();
                                if (r) {
                                    if (n) n->anotar_rechazo(destino, false);
                                    return p->completar(c);
                                }
                                // A peer busy with connections that proved nothing refused
                                // this one without keeping it: try again shortly, until the
                                // caller gives up.
                                auto cierre = c->cierre_publicado();
                                if (n && cierre && !cierre->local && cierre->tipo == Cierre::Tipo::transporte &&
                                    cierre->codigo == NGTCP2_CONNECTION_REFUSED) {
                                    n->anotar_rechazo(destino, true);
                                    auto t = std::make_shared<asio::steady_timer>(n->hebra_, PAUSA_TRAS_RECHAZO);
                                    p->al_cancelar([t] { t->cancel(); });
                                    return t->async_wait([n, t, p, destino, alpn](boost::system::error_code) {
                                        n->marcar(destino, alpn, p);
                                    });
                                }
                                p->completar(r.error());
                            }),
        hebra_);
    c->esperar_establecida(espera);
}

void NucleoNodo::cerrar(std::shared_ptr<Pendiente<std::monostate>> p) {
    if (cierre_terminado_) return p->completar({});
    esperan_cierre_.push_back(std::move(p));
    if (cerrado_) return;
    cerrado_ = true;
    for (auto& a : std::exchange(aceptadores_, {})) a->completar(nullptr);
    for (auto& c : std::exchange(intentos_, {})) c->cerrar(0, {});
    auto todas = conexiones_;
    for (auto& c : todas) c->cerrar(0, {});
    // Their close packets are out; nobody waits for the peers' echoes.
    terminar_cierre();
}

void NucleoNodo::actualizar_caminos_de(ConexionInterna& c) {
    auto ahora = Reloj::now();
    Caminos cam;
    if (!c.establecida()) {
        c.publicar_caminos(cam);
        return;
    }
    Camino relevo{false, c.rtt(), std::nullopt};
    if (auto it = pares_.find(c.par()); it != pares_.end() && c.rtt().count() > 0) it->second.rtt_conocido = c.rtt();
    cam.todos.push_back(relevo);
    std::optional<PuntoUdp> dir;
    auto it = pares_.find(c.par());
    if (it != pares_.end() && directo_permitido()) dir = it->second.ruta.directo(ahora);
    if (dir) {
        Camino d{true, it->second.ruta.rtt_directo(), dir->address()};
        cam.todos.push_back(d);
        cam.elegido = d;
    } else {
        cam.elegido = relevo;
    }
    c.publicar_caminos(std::move(cam));
}

Par& NucleoNodo::obtener_par(const LlavePublica& l, std::optional<Reloj::time_point> ahora) {
    auto it = pares_.find(l);
    if (it == pares_.end()) it = pares_.emplace(l, Par(tiempos_)).first;
    it->second.ultimo_uso = ahora.value_or(Reloj::now());
    return it->second;
}

void NucleoNodo::alta(const std::shared_ptr<ConexionInterna>& c) {
    conexiones_.insert(c);
    ++obtener_par(c->par()).conexiones;
}

void NucleoNodo::terminar_cierre() {
    if (cierre_terminado_ || cierre_en_curso_) return;
    cierre_en_curso_ = true;
    // Give the close packets a moment on their way out through the relay.
    auto t = std::make_shared<asio::steady_timer>(hebra_, 100ms);
    t->async_wait([self = shared_from_this(), t](boost::system::error_code) {
        self->cerrado_del_todo_ = true;
        self->canal_->detener();
        self->udp_.cerrar();
        self->latido_.cancel();
        self->espera_informe_.cancel();
        if (self->mapeo_) self->mapeo_->detener();
        self->cierre_terminado_ = true;
        for (auto& p : std::exchange(self->esperan_cierre_, {})) p->completar({});
    });
}

asio::awaitable<void> NucleoNodo::bucle_udp(std::shared_ptr<NucleoNodo> self) {
    for (;;) {
        boost::system::error_code ec;
        co_await self->udp_.socket().async_wait(ip::udp::socket::wait_read,
                                                asio::redirect_error(asio::use_awaitable, ec));
        if (ec || self->cerrado_del_todo_) co_return;
        for (int vuelta = 0; vuelta < 16; ++vuelta) {
            auto lote = self->udp_.recibir_lote();
            if (lote.empty()) break;
            auto ahora = Reloj::now();
            for (auto& r : lote) self->procesar(r.datos, std::nullopt, r.desde, ahora);
        }
    }
}

asio::awaitable<void> NucleoNodo::bucle_relevo(std::weak_ptr<NucleoNodo> w) {
    // Here, not in the core: the wait fills it and may outlive the core.
    LoteRelevo lote;
    for (;;) {
        // The wait is the channel's, which the core owns: while waiting, this
        // loop holds the core only weakly, or the two would keep each other.
        asio::awaitable<bool> espera;
        {
            auto self = w.lock();
            if (!self || self->cerrado_del_todo_) co_return;
            espera = self->canal_->recibir_lote(lote);
        }
        bool hay = co_await std::move(espera);
        auto self = w.lock();
        if (!hay || !self) co_return;
        // One wake per batch: everything that came is handled in this turn.
        auto ahora = Reloj::now();
        for (size_t i = 0; i < lote.size(); ++i) {
            if (self->cerrado_del_todo_) co_return;
            if (i > 0 && i % PAQUETES_POR_LECTURA_DE_RELOJ == 0) ahora = Reloj::now();
            self->procesar(lote.datos(i), lote.origen(i), std::nullopt, ahora);
        }
    }
}

// ---------------------------------------------------------------- the demultiplexer

void NucleoNodo::procesar(std::span<const uint8_t> datos, const std::optional<LlavePublica>& origen,
                          const std::optional<PuntoUdp>& desde, Reloj::time_point ahora) {
    if (desde && cortado()) return;
    // The connection found while classifying: one look-up per packet.
    const std::shared_ptr<ConexionInterna>* hallada = nullptr;
    auto conocido = [this, &hallada](std::span<const uint8_t> cid) {
        auto it = por_cid_.find(clave_cid(cid));
        if (it == por_cid_.end()) return false;
        hallada = &it->second;
        return true;
    };
    auto p = clasificar_paquete(datos, origen.has_value(), conocido);
    switch (p.destino) {
        case DestinoPaquete::disco:
            if (!opciones_.solo_relevo) procesar_disco(datos, desde, origen);
            return;
        case DestinoPaquete::stun:
            procesar_stun(datos);
            return;
        case DestinoPaquete::conexion: {
            auto c = *hallada;  // a copy: the packet may retire the connection's IDs
            // The relay vouches for the sender's key: it must be this connection's peer.
            if (origen && *origen != c->par()) return;
            procesar_quic(std::move(c), datos, desde, ahora);
            return;
        }
        case DestinoPaquete::nueva_conexion:
            nueva_conexion(datos, *origen, p.cabecera);
            return;
        case DestinoPaquete::descartar:
            return;
    }
}

void NucleoNodo::procesar_stun(std::span<const uint8_t> datos) {
    for (auto& c : stun_)
        if (auto r = leer_respuesta_stun(datos, c.transaccion); r && *r) c.mapeada = normalizar(**r);
}

void NucleoNodo::procesar_quic(std::shared_ptr<ConexionInterna> c, std::span<const uint8_t> datos,
                               const std::optional<PuntoUdp>& desde, Reloj::time_point ahora) {
    bool descifrado = false;
    c->recibir(datos, ns_de(ahora), &descifrado);
    // A direct packet that decrypted is a route the peer really uses:
    // confirm it with a ping of our own.
    if (descifrado && desde && directo_permitido()) {
        // Nearly every packet comes from where the one before came: that
        // sender was looked at a moment ago.
        auto& v = origen_visto_;
        if (v && v->desde == *desde && ahora - v->en < VIGENCIA_ORIGEN_VISTO && v->par == c->par()) return;
        auto& par = obtener_par(c->par(), ahora);
        // The route in use, or another address the peer is known by.
        auto dir = par.ruta.directo(ahora);
        bool conocido = dir && *dir == *desde;
        if (!conocido) {
            auto cands = par.ruta.candidatos();
            conocido = std::find(cands.begin(), cands.end(), *desde) != cands.end();
        }
        if (conocido)
            v = OrigenVisto{c->par(), *desde, ahora};
        else
            enviar_ping(c->par(), par, *desde, ahora);
    }
}

void NucleoNodo::rechazar_conexion(const LlavePublica& origen, const ngtcp2_pkt_hd& hd) {
    std::array<uint8_t, 256> paquete;
    // The client's source ID is our destination, its destination ID keys the Initial packets.
    auto n = ngtcp2_crypto_write_connection_close(paquete.data(), paquete.size(), hd.version, &hd.scid, &hd.dcid,
                                                  NGTCP2_CONNECTION_REFUSED, nullptr, 0);
    if (n > 0) canal_->enviar(origen, std::span<const uint8_t>(paquete.data(), size_t(n)));
}

void NucleoNodo::cerrar_sin_saludo(Reloj::time_point ahora) {
    std::vector<std::shared_ptr<ConexionInterna>> vencidas;
    for (const auto& [c, llegada] : sin_saludo_)
        if (ahora - llegada >= opciones_.plazo_saludo) vencidas.push_back(c);
    for (auto& c : vencidas) {
        sin_saludo_.erase(c);
        c->cerrar(0, MOTIVO_SIN_SALUDO);
    }
    // A flood of connections that proved nothing is over. Their memory is
    // freed, but each one's QUIC and TLS state came in many small pieces
    // among longer-lived ones, and the allocator keeps the freed holes
    // (measured: 2 MB in use, 13 MB kept after 3,000 connections). Honest
    // use never comes near this many incoming connections. Only once the
    // last of them is destroyed: trimming while some still live returns
    // nothing of theirs, and nothing would trim after them.
    if (entrantes_sin_devolver_ >= ENTRANTES_PARA_DEVOLVER && vivas_sin_saludo_ == 0) {
        entrantes_sin_devolver_ = 0;
        ::malloc_trim(0);
    }
}

bool NucleoNodo::lugar_para(const LlavePublica& origen) {
    const size_t plazas = opciones_.plazas_sin_saludo;
    if (sin_saludo_.size() < plazas) return true;
    // A connection being closed will never greet, and one whose greeting
    // was just read has proved itself: neither holds a place.
    std::erase_if(sin_saludo_, [](const auto& par) { return par.first->terminada() || par.first->saludo_leido; });
    if (sin_saludo_.size() < plazas) return true;
    // The places each peer holds, and the oldest of each.
    struct Tenencia {
        size_t n = 0;
        std::shared_ptr<ConexionInterna> mas_vieja;
        Reloj::time_point desde = Reloj::time_point::max();
    };
    std::map<LlavePublica, Tenencia> por_par;
    for (const auto& [c, llegada] : sin_saludo_) {
        auto& t = por_par[c->par()];
        ++t.n;
        if (llegada < t.desde) {
            t.desde = llegada;
            t.mas_vieja = c;
        }
    }
    const Tenencia* mayor = nullptr;
    for (const auto& [llave, t] : por_par)
        if (!mayor || t.n > mayor->n) mayor = &t;
    auto propio = por_par.find(origen);
    const size_t del_nuevo = propio == por_par.end() ? 0 : propio->second.n;
    // Given up only while its holder keeps at least what the newcomer then
    // holds: equal shares refuse the newcomer instead of trading places.
    if (!mayor || mayor->n < del_nuevo + 2) return false;
    auto cedida = mayor->mas_vieja;
    sin_saludo_.erase(cedida);
    cedida->cerrar(0, MOTIVO_SIN_LUGAR);
    return true;
}

void NucleoNodo::anotar_rechazo(const LlavePublica& destino, bool rechazado) {
    std::lock_guard l(m_rechazos_);
    if (!rechazado) {
        rechazados_.erase(destino);
        return;
    }
    if (rechazados_.size() >= MAX_PARES) rechazados_.clear();
    rechazados_.insert(destino);
}

bool NucleoNodo::rechazado_por_carga(const LlavePublica& par) const {
    std::lock_guard l(m_rechazos_);
    return rechazados_.contains(par);
}

void NucleoNodo::nueva_conexion(std::span<const uint8_t> datos, const LlavePublica& origen, const ngtcp2_pkt_hd& hd) {
    if (cerrado_ || intentos_.size() >= MAX_INTENTOS_EN_COLA) return;
    const bool exigir = opciones_.exigir_saludo;
    if (exigir && !lugar_para(origen)) return rechazar_conexion(origen, hd);
    auto r = ConexionInterna::como_servidor(shared_from_this(), origen, hd);
    if (!r) return;
    auto c = *r;
    alta(c);
    c->recibir(datos, ahora_ns());  // after the connection's own start time
    if (c->terminada()) return;
    if (exigir) {
        c->sin_saludo = true;
        ++vivas_sin_saludo_;
        sin_saludo_.emplace(c, Reloj::now());
        ++entrantes_sin_devolver_;
    }
    while (!aceptadores_.empty() && aceptadores_.front()->hecho()) aceptadores_.pop_front();
    if (!aceptadores_.empty()) {
        auto p = std::move(aceptadores_.front());
        aceptadores_.pop_front();
        p->completar(c);
    } else {
        intentos_.push_back(c);
    }
}

}  // namespace brinvel::nodo
