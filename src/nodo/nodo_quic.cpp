#include "nodo/nodo_quic.hpp"

#include "nodo/conexion_quic.hpp"
#include "nodo/disco.hpp"
#include "nodo/interfaces_red.hpp"
#include "asincronia/pendiente.hpp"
#include "nodo/relevo_cliente.hpp"
#include "proto/relevo_protocolo.hpp"
#include "proto/stun.hpp"
#include "nodo/udp_lotes.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sodium.h>

#include <map>
#include <set>

namespace brinvel::nodo {

namespace {

using namespace std::chrono_literals;
namespace ip = asio::ip;

static_assert(MAX_CARGA_UDP <= MAXIMO_PAQUETE_RELEVO, "a QUIC packet must fit one relay packet");

constexpr size_t MAX_INTENTOS_EN_COLA = 64;
constexpr size_t MAX_PARES = 1024;
constexpr auto PERIODO_LATIDO = 100ms;
constexpr auto VIDA_PAR_INACTIVO = 60s;
constexpr auto PERIODO_INFORME = 60s;
constexpr auto ESPERA_STUN = 1500ms;

std::string_view clave_cid(std::span<const uint8_t> cid) {
    return {reinterpret_cast<const char*>(cid.data()), cid.size()};
}

struct Par {
    explicit Par(TiemposRuta t) : ruta(t) {}
    RutaPar ruta;
    size_t conexiones = 0;
    Reloj::time_point ultimo_uso = Reloj::now();
};

class NucleoNodo : public EntornoConexion, public std::enable_shared_from_this<NucleoNodo> {
public:
    NucleoNodo(asio::any_io_executor ex, const Secreto& secreto, std::vector<std::string> alpns,
               std::shared_ptr<CanalRelevo> canal, DireccionRelevo relevo, OpcionesNodo opciones, TiemposRuta tiempos,
               SocketUdp udp, std::shared_ptr<CredencialesTls> cred)
        : hebra_(asio::make_strand(ex)),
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

    ~NucleoNodo() override { sodium_memzero(secreto_.data(), secreto_.size()); }

    void arrancar() {
        auto self = shared_from_this();
        canal_->iniciar();
        asio::co_spawn(hebra_, bucle_udp(self), asio::detached);
        asio::co_spawn(hebra_, bucle_relevo(self), asio::detached);
        asio::co_spawn(hebra_, bucle_latido(self), asio::detached);
        asio::co_spawn(hebra_, bucle_informe(self), asio::detached);
        if (opciones_.mapear_puertos && !opciones_.solo_relevo && !relevo_en_este_equipo()) {
            std::weak_ptr<NucleoNodo> w = self;
            mapeo_ = MapeoPuertos::iniciar(udp_.puerto(), opciones_.mapeo, [w](std::optional<PuntoUdp> p) {
                if (auto n = w.lock()) asio::post(n->hebra_, [n, p] { n->mapeada_ = p; });
            });
        }
    }

    bool relevo_en_este_equipo() const {
        auto u = leer_url_relevo(relevo_.url);
        if (!u) return false;
        if (u->host == "localhost") return true;
        boost::system::error_code ec;
        auto a = ip::make_address(u->host, ec);
        return !ec && a.is_loopback();
    }

    // ---- EntornoConexion
    const Hebra& hebra() const override { return hebra_; }
    CredencialesTls& credenciales() override { return *cred_; }
    const std::vector<std::string>& alpns() const override { return alpns_; }

    void registrar_cid(std::span<const uint8_t> cid, const std::shared_ptr<ConexionInterna>& c) override {
        por_cid_[std::string(clave_cid(cid))] = c;
    }
    void retirar_cid(std::span<const uint8_t> cid) override {
        if (auto it = por_cid_.find(clave_cid(cid)); it != por_cid_.end()) por_cid_.erase(it);
    }

    void enviar_paquetes(const Llave& llave, std::span<const uint8_t> datos, size_t segmento,
                         bool establecida) override {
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
        for (size_t off = 0; off < datos.size(); off += segmento)
            canal_->enviar(llave, datos.subspan(off, std::min(segmento, datos.size() - off)));
    }

    void conexion_establecida(ConexionInterna& c) override { actualizar_caminos_de(c); }

    void conexion_terminada(const std::shared_ptr<ConexionInterna>& c) override {
        if (conexiones_.erase(c)) {
            auto it = pares_.find(c->par());
            if (it != pares_.end() && it->second.conexiones > 0) --it->second.conexiones;
        }
    }

    // ---- for the handles (on the strand)
    Llave llave() const { return llave_; }
    Secreto secreto() const { return secreto_; }
    const DireccionRelevo& relevo() const { return relevo_; }
    CanalRelevo& canal() { return *canal_; }
    std::optional<InformeRedNodo> informe() const {
        std::lock_guard l(m_informe_);
        return informe_;
    }

    void aceptar(std::shared_ptr<Pendiente<std::shared_ptr<ConexionInterna>>> p) {
        if (!intentos_.empty()) {
            auto c = std::move(intentos_.front());
            intentos_.pop_front();
            return p->completar(std::move(c));
        }
        if (cerrado_) return p->completar(nullptr);
        aceptadores_.push_back(std::move(p));
    }

    void marcar(const Llave& destino, const std::string& alpn,
                std::shared_ptr<Pendiente<Resultado<std::shared_ptr<ConexionInterna>>>> p) {
        if (cerrado_) return p->completar(Error("el nodo está cerrado"));
        if (misma_llave(destino, llave_)) return p->completar(Error("no se puede conectar consigo mismo"));
        auto r = ConexionInterna::como_cliente(shared_from_this(), destino, alpn);
        if (!r) return p->completar(r.error());
        auto c = *r;
        alta(c);
        auto& par = obtener_par(destino);
        if (directo_permitido() && par.ruta.toca_llamame(Reloj::now(), true)) enviar_llamame(destino);
        p->al_cancelar([c] { c->cerrar(0, {}); });
        auto espera = Pendiente<Resultado<void>>::crear(asio::bind_executor(hebra_,
                                                                            [p, c](boost::system::error_code,
                                                                                   Resultado<void> r) {
                                                                                if (r)
                                                                                    p->completar(c);
                                                                                else
                                                                                    p->completar(r.error());
                                                                            }),
                                                        hebra_);
        c->esperar_establecida(espera);
    }

    void cerrar(std::shared_ptr<Pendiente<std::monostate>> p) {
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

    void actualizar_caminos_de(ConexionInterna& c) {
        auto ahora = Reloj::now();
        Caminos cam;
        if (!c.establecida()) {
            c.publicar_caminos(cam);
            return;
        }
        Camino relevo{false, c.rtt(), std::nullopt};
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

private:
    bool cortado() const { return opciones_.cortar_udp && opciones_.cortar_udp->load(); }
    bool directo_permitido() const { return !opciones_.solo_relevo && !cortado(); }

    Par& obtener_par(const Llave& l) {
        auto it = pares_.find(l);
        if (it == pares_.end()) it = pares_.emplace(l, Par(tiempos_)).first;
        it->second.ultimo_uso = Reloj::now();
        return it->second;
    }

    void alta(const std::shared_ptr<ConexionInterna>& c) {
        conexiones_.insert(c);
        ++obtener_par(c->par()).conexiones;
    }

    void terminar_cierre() {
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

    // ---- receiving

    static asio::awaitable<void> bucle_udp(std::shared_ptr<NucleoNodo> self) {
        for (;;) {
            boost::system::error_code ec;
            co_await self->udp_.socket().async_wait(ip::udp::socket::wait_read,
                                                    asio::redirect_error(asio::use_awaitable, ec));
            if (ec || self->cerrado_del_todo_) co_return;
            for (int vuelta = 0; vuelta < 16; ++vuelta) {
                auto lote = self->udp_.recibir_lote();
                if (lote.empty()) break;
                for (auto& r : lote) self->procesar_udp(r.datos, r.desde);
            }
        }
    }

    static asio::awaitable<void> bucle_relevo(std::shared_ptr<NucleoNodo> self) {
        for (;;) {
            auto p = co_await self->canal_->recibir();
            if (!p || self->cerrado_del_todo_) co_return;
            self->procesar_relevo(p->origen, p->datos);
        }
    }

    static asio::awaitable<void> bucle_latido(std::shared_ptr<NucleoNodo> self) {
        for (;;) {
            self->latido_.expires_after(PERIODO_LATIDO);
            boost::system::error_code ec;
            co_await self->latido_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (self->cerrado_del_todo_) co_return;
            self->latido();
        }
    }

    void procesar_udp(std::span<const uint8_t> datos, const PuntoUdp& desde) {
        if (cortado() || datos.empty()) return;
        if (es_disco(datos)) {
            if (!opciones_.solo_relevo) procesar_disco(datos, desde, std::nullopt);
            return;
        }
        if (es_mensaje_stun(datos)) {
            for (auto& c : stun_)
                if (auto r = leer_respuesta_stun(datos, c.transaccion); r && *r) c.mapeada = normalizar(**r);
            return;
        }
        procesar_quic(datos, std::nullopt, desde);
    }

    // ---- network report: STUN from our own socket to the relay's two ports

    static asio::awaitable<void> bucle_informe(std::shared_ptr<NucleoNodo> self) {
        while (!self->cerrado_del_todo_) {
            co_await self->medir_red();
            self->espera_informe_.expires_after(PERIODO_INFORME);
            boost::system::error_code ec;
            co_await self->espera_informe_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        }
    }

    asio::awaitable<void> medir_red() {
        std::vector<ip::address> servidores;
        if (auto u = leer_url_relevo(relevo_.url)) {
            ip::udp::resolver r(hebra_);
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

    void procesar_relevo(const Llave& origen, std::span<const uint8_t> datos) {
        if (datos.empty()) return;
        if (es_disco(datos)) {
            if (!opciones_.solo_relevo) procesar_disco(datos, std::nullopt, origen);
            return;
        }
        procesar_quic(datos, origen, std::nullopt);
    }

    void procesar_quic(std::span<const uint8_t> datos, std::optional<Llave> origen, std::optional<PuntoUdp> desde) {
        ngtcp2_version_cid vc;
        if (ngtcp2_pkt_decode_version_cid(&vc, datos.data(), datos.size(), LARGO_CID) != 0) return;
        auto it = por_cid_.find(clave_cid({vc.dcid, vc.dcidlen}));
        if (it != por_cid_.end()) {
            auto c = it->second;
            // The relay vouches for the sender's key: it must be this connection's peer.
            if (origen && !misma_llave(*origen, c->par())) return;
            bool descifrado = false;
            c->recibir(datos, &descifrado);
            // A direct packet that decrypted is a route the peer really uses:
            // confirm it with a ping of our own.
            if (descifrado && desde && directo_permitido()) {
                auto& par = obtener_par(c->par());
                auto ahora = Reloj::now();
                auto dir = par.ruta.directo(ahora);
                auto cands = par.ruta.candidatos();
                if ((!dir || *dir != *desde) && std::find(cands.begin(), cands.end(), *desde) == cands.end())
                    enviar_ping(c->par(), par, *desde, ahora);
            }
            return;
        }
        // A new connection starts only through the relay, which names its key.
        if (!origen || cerrado_) return;
        if (!(datos[0] & 0x80)) return;
        if (intentos_.size() >= MAX_INTENTOS_EN_COLA) return;
        ngtcp2_pkt_hd hd;
        if (ngtcp2_accept(&hd, datos.data(), datos.size()) != 0) return;
        if (hd.type != NGTCP2_PKT_INITIAL) return;
        auto r = ConexionInterna::como_servidor(shared_from_this(), *origen, hd);
        if (!r) return;
        auto c = *r;
        alta(c);
        c->recibir(datos);
        if (c->terminada()) return;
        while (!aceptadores_.empty() && aceptadores_.front()->hecho()) aceptadores_.pop_front();
        if (!aceptadores_.empty()) {
            auto p = std::move(aceptadores_.front());
            aceptadores_.pop_front();
            p->completar(c);
        } else {
            intentos_.push_back(c);
        }
    }

    // ---- disco

    void enviar_disco(const Llave& a, const MensajeDisco& m, std::optional<PuntoUdp> por_udp) {
        auto v = caja_.sellar(a, m);
        if (v.empty() || cerrado_del_todo_) return;
        if (por_udp) {
            if (!cortado()) udp_.enviar(*por_udp, v, v.size());
        } else {
            canal_->enviar(a, v);
        }
    }

    void enviar_ping(const Llave& a, Par& par, const PuntoUdp& p, Reloj::time_point ahora) {
        enviar_disco(a, PingDisco{par.ruta.ping_a(p, ahora)}, p);
    }

    void enviar_llamame(const Llave& a) { enviar_disco(a, LlamameDisco{candidatos_propios()}, std::nullopt); }

    std::vector<PuntoUdp> candidatos_propios() {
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

    void procesar_disco(std::span<const uint8_t> datos, std::optional<PuntoUdp> desde, std::optional<Llave> origen) {
        auto abierto = caja_.abrir(datos);
        if (!abierto) return;
        auto& [quien, m] = *abierto;
        if (origen && !misma_llave(*origen, quien)) return;  // the relay says otherwise: forged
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
            if (reflejadas_.size() < 4 && std::find(reflejadas_.begin(), reflejadas_.end(), normalizar(pong->visto)) ==
                                              reflejadas_.end())
                reflejadas_.push_back(normalizar(pong->visto));
            if (par.ruta.pong(pong->txid, *desde, ahora)) publicar_caminos_de(quien);
        } else if (auto* ll = std::get_if<LlamameDisco>(&m)) {
            for (auto& c : ll->candidatos) par.ruta.agregar_candidato(c, ahora);
            for (auto& c : ll->candidatos) enviar_ping(quien, par, c, ahora);
            if (par.ruta.toca_llamame(ahora, true)) enviar_llamame(quien);
        }
    }

    void publicar_caminos_de(const Llave& l) {
        for (auto& c : conexiones_)
            if (misma_llave(c->par(), l)) actualizar_caminos_de(*c);
    }

    // Periodic pass: pings due, call-me-maybe, suspect paths, published paths.
    void latido() {
        auto ahora = Reloj::now();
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

    Hebra hebra_;
    Secreto secreto_;
    Llave llave_;
    std::vector<std::string> alpns_;
    std::shared_ptr<CanalRelevo> canal_;
    DireccionRelevo relevo_;
    OpcionesNodo opciones_;
    TiemposRuta tiempos_;
    SocketUdp udp_;
    std::shared_ptr<CredencialesTls> cred_;
    CajaDisco caja_;
    asio::steady_timer latido_;
    asio::steady_timer espera_informe_{hebra_};

    struct ConsultaStun {
        TransaccionStun transaccion{};
        PuntoUdp servidor;
        std::optional<PuntoUdp> mapeada;
    };
    std::vector<ConsultaStun> stun_;

    std::set<std::shared_ptr<ConexionInterna>> conexiones_;
    std::map<std::string, std::shared_ptr<ConexionInterna>, std::less<>> por_cid_;
    std::map<Llave, Par, MenorLlave> pares_;
    std::deque<std::shared_ptr<ConexionInterna>> intentos_;
    std::deque<std::shared_ptr<Pendiente<std::shared_ptr<ConexionInterna>>>> aceptadores_;
    std::vector<std::shared_ptr<Pendiente<std::monostate>>> esperan_cierre_;
    std::vector<PuntoUdp> reflejadas_;  // our address as peers saw it
    std::shared_ptr<MapeoPuertos> mapeo_;
    std::optional<PuntoUdp> mapeada_;  // the port the router forwards to us

    bool cerrado_ = false;
    bool cierre_en_curso_ = false;
    bool cerrado_del_todo_ = false;
    bool cierre_terminado_ = false;

    mutable std::mutex m_informe_;
    std::optional<InformeRedNodo> informe_;
};

// ---------------------------------------------------------------- handles

class ConexionQuic;

class EnvioQuic : public FlujoEnvio {
public:
    EnvioQuic(std::shared_ptr<ConexionQuic> con, std::shared_ptr<ConexionInterna> c, std::shared_ptr<FlujoInterno> f,
              Hebra hebra)
        : con_(std::move(con)), c_(std::move(c)), f_(std::move(f)), hebra_(std::move(hebra)) {}

    ~EnvioQuic() override {
        // Dropped before the end: the peer must not take a cut stream as whole.
        asio::post(hebra_, [c = c_, f = f_] {
            if (!f->fin_pedido) c->reiniciar_flujo(f, 0);
        });
    }

    asio::awaitable<Resultado<void>> escribir_todo(std::span<const uint8_t> datos) override {
        return en_hebra<Resultado<void>>(hebra_, [c = c_, f = f_, datos](auto p) { c->escribir_flujo(f, datos, p); });
    }
    asio::awaitable<Resultado<void>> terminar() override {
        return en_hebra<Resultado<void>>(hebra_, [c = c_, f = f_](auto p) { c->terminar_flujo(f, p); });
    }
    void reiniciar(uint64_t codigo) override {
        asio::post(hebra_, [c = c_, f = f_, codigo] { c->reiniciar_flujo(f, codigo); });
    }
    asio::awaitable<Resultado<void>> esperar_recibido() override {
        return en_hebra<Resultado<void>>(hebra_, [c = c_, f = f_](auto p) { c->esperar_recibido(f, p); });
    }
    int64_t id() const override { return f_->id; }

private:
    std::shared_ptr<ConexionQuic> con_;  // keeps the connection open
    std::shared_ptr<ConexionInterna> c_;
    std::shared_ptr<FlujoInterno> f_;
    Hebra hebra_;
};

class RecepcionQuic : public FlujoRecepcion {
public:
    RecepcionQuic(std::shared_ptr<ConexionQuic> con, std::shared_ptr<ConexionInterna> c,
                  std::shared_ptr<FlujoInterno> f, Hebra hebra)
        : con_(std::move(con)), c_(std::move(c)), f_(std::move(f)), hebra_(std::move(hebra)) {}

    ~RecepcionQuic() override {
        asio::post(hebra_, [c = c_, f = f_] {
            if (!f->rx_fin && !f->rx_reiniciado) c->detener_flujo(f, 0);
        });
    }

    asio::awaitable<Resultado<void>> leer_exacto(std::span<uint8_t> destino) override {
        auto op = en_hebra<Resultado<size_t>>(
            hebra_, [c = c_, f = f_, destino](auto p) { c->leer(f, destino, true, p); });
        auto r = co_await std::move(op);
        if (!r) co_return r.error();
        co_return Resultado<void>{};
    }
    asio::awaitable<Resultado<size_t>> leer_algo(std::span<uint8_t> destino) override {
        return en_hebra<Resultado<size_t>>(hebra_,
                                           [c = c_, f = f_, destino](auto p) { c->leer(f, destino, false, p); });
    }
    void detener(uint64_t codigo) override {
        asio::post(hebra_, [c = c_, f = f_, codigo] { c->detener_flujo(f, codigo); });
    }
    int64_t id() const override { return f_->id; }

private:
    std::shared_ptr<ConexionQuic> con_;
    std::shared_ptr<ConexionInterna> c_;
    std::shared_ptr<FlujoInterno> f_;
    Hebra hebra_;
};

class ConexionQuic : public Conexion, public std::enable_shared_from_this<ConexionQuic> {
public:
    ConexionQuic(std::shared_ptr<NucleoNodo> n, std::shared_ptr<ConexionInterna> c)
        : n_(std::move(n)), c_(std::move(c)), hebra_(n_->hebra()) {}

    ~ConexionQuic() override {
        asio::post(hebra_, [c = c_] { c->cerrar(0, {}); });
    }

    Llave llave_remota() const override { return c_->par(); }
    Caminos caminos() const override { return c_->caminos_publicados(); }

    asio::awaitable<Resultado<FlujoBi>> abrir_bi() override { return bi(false); }
    asio::awaitable<Resultado<FlujoBi>> aceptar_bi() override { return bi(true); }

    asio::awaitable<Resultado<Envio>> abrir_uni() override {
        auto op = en_hebra<Resultado<ConexionInterna::PFlujo>>(
            hebra_, [c = c_](auto p) { c->abrir(false, p); });
        auto f = co_await std::move(op);
        if (!f) co_return f.error();
        co_return Envio(std::make_unique<EnvioQuic>(shared_from_this(), c_, *f, hebra_));
    }

    asio::awaitable<Resultado<Recepcion>> aceptar_uni() override {
        auto op = en_hebra<Resultado<ConexionInterna::PFlujo>>(
            hebra_, [c = c_](auto p) { c->aceptar(false, p); });
        auto f = co_await std::move(op);
        if (!f) co_return f.error();
        co_return Recepcion(std::make_unique<RecepcionQuic>(shared_from_this(), c_, *f, hebra_));
    }

    Resultado<void> enviar_datagrama(std::span<const uint8_t> datos) override {
        if (auto cierre = c_->cierre_publicado()) return Error(cierre->mostrar());
        size_t max = c_->max_datagrama_publicado();
        if (max == 0) return Error("el otro equipo no acepta datagramas");
        if (datos.size() > max) return Error("el datagrama es demasiado grande");
        if (!c_->reservar_datagrama()) return {};  // too many on their way: this one is lost
        asio::post(hebra_, [c = c_, d = std::vector<uint8_t>(datos.begin(), datos.end())]() mutable {
            c->enviar_datagrama(std::move(d));
        });
        return {};
    }

    asio::awaitable<Resultado<std::vector<uint8_t>>> recibir_datagrama() override {
        return en_hebra<Resultado<std::vector<uint8_t>>>(hebra_, [c = c_](auto p) { c->recibir_datagrama(p); });
    }

    size_t max_datagrama() const override { return c_->max_datagrama_publicado(); }

    void cerrar(uint64_t codigo, std::string_view motivo) override {
        asio::post(hebra_, [c = c_, codigo, m = std::string(motivo)] { c->cerrar(codigo, m); });
    }

    asio::awaitable<Cierre> cerrada() override {
        return en_hebra<Cierre>(hebra_, [c = c_](auto p) { c->esperar_cierre(p); });
    }

    std::optional<Cierre> cierre() const override { return c_->cierre_publicado(); }

private:
    asio::awaitable<Resultado<FlujoBi>> bi(bool aceptar) {
        auto op = en_hebra<Resultado<ConexionInterna::PFlujo>>(
            hebra_, [c = c_, aceptar](auto p) { aceptar ? c->aceptar(true, p) : c->abrir(true, p); });
        auto f = co_await std::move(op);
        if (!f) co_return f.error();
        auto self = shared_from_this();
        FlujoBi r;
        r.envio = std::make_unique<EnvioQuic>(self, c_, *f, hebra_);
        r.recepcion = std::make_unique<RecepcionQuic>(self, c_, *f, hebra_);
        co_return r;
    }

    std::shared_ptr<NucleoNodo> n_;
    std::shared_ptr<ConexionInterna> c_;
    Hebra hebra_;
};

class IntentoQuic : public Intento {
public:
    IntentoQuic(std::shared_ptr<NucleoNodo> n, std::shared_ptr<ConexionInterna> c)
        : n_(std::move(n)), c_(std::move(c)) {}

    ~IntentoQuic() override {
        if (!entregada_) asio::post(n_->hebra(), [c = c_] { c->cerrar(0, {}); });
    }

    asio::awaitable<Resultado<std::shared_ptr<Conexion>>> establecer() override {
        auto op = en_hebra<Resultado<void>>(n_->hebra(), [c = c_](auto p) { c->esperar_establecida(p); });
        auto r = co_await std::move(op);
        if (!r) co_return r.error();
        entregada_ = true;
        co_return std::shared_ptr<Conexion>(std::make_shared<ConexionQuic>(n_, c_));
    }

private:
    std::shared_ptr<NucleoNodo> n_;
    std::shared_ptr<ConexionInterna> c_;
    bool entregada_ = false;
};

class NodoQuic : public Nodo {
public:
    explicit NodoQuic(std::shared_ptr<NucleoNodo> n) : n_(std::move(n)), llave_(n_->llave()) {}

    ~NodoQuic() override {
        auto n = n_;
        asio::post(n->hebra(), [n] {
            auto p = Pendiente<std::monostate>::crear(
                asio::bind_executor(n->hebra(), [](boost::system::error_code, std::monostate) {}), n->hebra());
            n->cerrar(p);
        });
    }

    Llave llave_publica() const override { return llave_; }
    Secreto secreto() const override { return n_->secreto(); }
    DireccionNodo direccion() const override { return DireccionNodo{llave_, n_->relevo().url}; }
    bool en_linea() const override { return n_->canal().en_linea(); }
    asio::awaitable<void> esperar_en_linea() override { return n_->canal().esperar_en_linea(); }

    asio::awaitable<std::shared_ptr<Intento>> aceptar() override {
        auto op = en_hebra<std::shared_ptr<ConexionInterna>>(n_->hebra(),
                                                                     [n = n_](auto p) { n->aceptar(p); });
        auto c = co_await std::move(op);
        if (!c) co_return nullptr;
        co_return std::make_shared<IntentoQuic>(n_, c);
    }

    asio::awaitable<Resultado<std::shared_ptr<Conexion>>> marcar(DireccionNodo destino, std::string alpn) override {
        if (destino.url_relevo && *destino.url_relevo != n_->relevo().url)
            co_return Error("el otro equipo usa otro relevo (" + *destino.url_relevo + ")");
        auto op = en_hebra<Resultado<std::shared_ptr<ConexionInterna>>>(
            n_->hebra(), [n = n_, l = destino.llave, alpn](auto p) { n->marcar(l, alpn, p); });
        auto c = co_await std::move(op);
        if (!c) co_return c.error();
        co_return std::shared_ptr<Conexion>(std::make_shared<ConexionQuic>(n_, *c));
    }

    std::optional<InformeRedNodo> informe_red() const override { return n_->informe(); }

    asio::awaitable<void> cerrar() override {
        auto op = en_hebra<std::monostate>(n_->hebra(), [n = n_](auto p) { n->cerrar(p); });
        co_await std::move(op);
    }

private:
    std::shared_ptr<NucleoNodo> n_;
    Llave llave_;
};

}  // namespace

Resultado<std::shared_ptr<Nodo>> crear_nodo_quic(asio::any_io_executor ejecutor, const Secreto& secreto,
                                                 std::vector<std::string> alpns, std::shared_ptr<CanalRelevo> canal,
                                                 DireccionRelevo relevo, OpcionesNodo opciones, TiemposRuta tiempos) {
    if (alpns.empty()) return Error("falta el protocolo de aplicación");
    auto udp = SocketUdp::abrir(ejecutor, opciones.puerto_udp);
    if (!udp) return udp.error();
    auto cred = CredencialesTls::crear(secreto, &ConexionInterna::cb_verificar);
    if (!cred) return cred.error();
    auto n = std::make_shared<NucleoNodo>(ejecutor, secreto, std::move(alpns), std::move(canal), std::move(relevo),
                                          std::move(opciones), tiempos, std::move(*udp), std::move(*cred));
    n->arrancar();
    return std::shared_ptr<Nodo>(std::make_shared<NodoQuic>(std::move(n)));
}

}  // namespace brinvel::nodo
