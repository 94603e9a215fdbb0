// The core of one QUIC connection: set-up, TLS callbacks, packets in, the
// timer and the close.
#include "nodo/conexion_quic.hpp"

#include <ngtcp2/ngtcp2_crypto_gnutls.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace brinvel::nodo {

namespace {

using namespace std::chrono_literals;

// Set while a packet is read: the decrypt callback carries no user pointer.
thread_local bool* t_descifrado = nullptr;

}  // namespace

ConexionInterna::ConexionInterna(std::shared_ptr<EntornoConexion> entorno, const LlavePublica& par, bool servidor)
    : entorno_(std::move(entorno)), par_(par), servidor_(servidor), temporizador_(entorno_->hebra()) {
    // QUIC sees one fixed pair of addresses; the layer below picks the real route.
    local_.sin6_family = AF_INET6;
    local_.sin6_port = htons(1);
    local_.sin6_addr.s6_addr[0] = 0xfd;
    local_.sin6_addr.s6_addr[1] = 0x42;
    local_.sin6_addr.s6_addr[15] = servidor ? 2 : 1;
    remota_ = local_;
    remota_.sin6_addr.s6_addr[15] = servidor ? 1 : 2;
}

ConexionInterna::~ConexionInterna() {
    if (conn_) ngtcp2_conn_del(conn_);
    if (tls_) gnutls_deinit(tls_);
    if (sin_saludo && entorno_) entorno_->liberada_sin_saludo();
}

Resultado<std::shared_ptr<ConexionInterna>> ConexionInterna::como_cliente(std::shared_ptr<EntornoConexion> entorno,
                                                                          const LlavePublica& par, std::string alpn) {
    std::shared_ptr<ConexionInterna> c(new ConexionInterna(std::move(entorno), par, false));
    c->alpn_cliente_ = std::move(alpn);
    if (auto r = c->iniciar_tls(c->alpn_cliente_); !r) return r.error();
    if (auto r = c->iniciar_conn(nullptr); !r) return r.error();
    c->programar_escritura();
    return c;
}

Resultado<std::shared_ptr<ConexionInterna>> ConexionInterna::como_servidor(std::shared_ptr<EntornoConexion> entorno,
                                                                           const LlavePublica& par,
                                                                           const ngtcp2_pkt_hd& hd) {
    std::shared_ptr<ConexionInterna> c(new ConexionInterna(std::move(entorno), par, true));
    if (auto r = c->iniciar_tls({}); !r) return r.error();
    if (auto r = c->iniciar_conn(&hd); !r) return r.error();
    return c;
}

Resultado<void> ConexionInterna::iniciar_tls(const std::string& alpn_cliente) {
    unsigned flags = (servidor_ ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA | GNUTLS_ENABLE_RAWPK;
    int rv = gnutls_init(&tls_, flags);
    if (rv < 0) return Error(std::string("TLS: ") + gnutls_strerror(rv));
    if ((rv = gnutls_priority_set(tls_, entorno_->credenciales().prioridad())) < 0)
        return Error(std::string("TLS: ") + gnutls_strerror(rv));
    if ((servidor_ ? ngtcp2_crypto_gnutls_configure_server_session(tls_)
                   : ngtcp2_crypto_gnutls_configure_client_session(tls_)) != 0)
        return Error("TLS: no se pudo preparar la sesión para QUIC");
    ref_.get_conn = &ConexionInterna::conn_de_ref;
    ref_.user_data = this;
    gnutls_session_set_ptr(tls_, &ref_);
    if ((rv = gnutls_credentials_set(tls_, GNUTLS_CRD_CERTIFICATE, entorno_->credenciales().get())) < 0)
        return Error(std::string("TLS: ") + gnutls_strerror(rv));
    std::vector<gnutls_datum_t> protos;
    if (servidor_) {
        for (auto& a : entorno_->alpns())
            protos.push_back({reinterpret_cast<unsigned char*>(const_cast<char*>(a.data())), unsigned(a.size())});
    } else {
        protos.push_back(
            {reinterpret_cast<unsigned char*>(const_cast<char*>(alpn_cliente.data())), unsigned(alpn_cliente.size())});
    }
    if ((rv = gnutls_alpn_set_protocols(tls_, protos.data(), unsigned(protos.size()), GNUTLS_ALPN_MANDATORY)) < 0)
        return Error(std::string("TLS: ") + gnutls_strerror(rv));
    if (servidor_) gnutls_certificate_server_set_request(tls_, GNUTLS_CERT_REQUIRE);
    return {};
}

Resultado<void> ConexionInterna::iniciar_conn(const ngtcp2_pkt_hd* hd) {
    ngtcp2_callbacks cb{};
    if (servidor_) {
        cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
    } else {
        cb.client_initial = ngtcp2_crypto_client_initial_cb;
        cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
    }
    cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
    cb.encrypt = ngtcp2_crypto_encrypt_cb;
    cb.decrypt = &ConexionInterna::cb_descifrar;
    cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
    cb.update_key = ngtcp2_crypto_update_key_cb;
    cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
    cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
    cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
    cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
    cb.rand = [](uint8_t* d, size_t n, const ngtcp2_rand_ctx*) { randombytes_buf(d, n); };
    cb.get_new_connection_id = &ConexionInterna::cb_nuevo_cid;
    cb.remove_connection_id = &ConexionInterna::cb_quitar_cid;
    cb.handshake_completed = &ConexionInterna::cb_saludo_completo;
    cb.handshake_confirmed = &ConexionInterna::cb_saludo_confirmado;
    cb.recv_stream_data = &ConexionInterna::cb_datos;
    cb.acked_stream_data_offset = &ConexionInterna::cb_confirmados;
    cb.stream_open = &ConexionInterna::cb_flujo_abierto;
    cb.stream_close = &ConexionInterna::cb_flujo_cerrado;
    cb.stream_reset = &ConexionInterna::cb_flujo_reiniciado;
    cb.extend_max_local_streams_bidi = &ConexionInterna::cb_mas_flujos_bidi;
    cb.extend_max_local_streams_uni = &ConexionInterna::cb_mas_flujos_uni;
    cb.extend_max_stream_data = &ConexionInterna::cb_mas_credito;
    cb.recv_datagram = &ConexionInterna::cb_datagrama;

    ngtcp2_settings st;
    ngtcp2_settings_default(&st);
    st.initial_ts = ahora_ns();
    st.max_tx_udp_payload_size = MAX_CARGA_UDP;
    // The real route changes under one virtual path; a size probed on one
    // route would not hold on another. Each write is cut to what the route of
    // the moment carries instead (carga_udp).
    st.no_pmtud = 1;
    st.no_tx_udp_payload_size_shaping = 1;
    st.max_window = 24 << 20;
    st.max_stream_window = 16 << 20;
    st.handshake_timeout = 30 * NGTCP2_SECONDS;
    st.cc_algo = NGTCP2_CC_ALGO_CUBIC;
    if (auto rtt = entorno_->rtt_inicial(par_); rtt > std::chrono::nanoseconds(0))
        st.initial_rtt = std::clamp<uint64_t>(uint64_t(rtt.count()), NGTCP2_MILLISECONDS, st.initial_rtt);

    ngtcp2_transport_params tp;
    ngtcp2_transport_params_default(&tp);
    tp.initial_max_stream_data_bidi_local = 1 << 20;
    tp.initial_max_stream_data_bidi_remote = 1 << 20;
    tp.initial_max_stream_data_uni = 1 << 20;
    tp.initial_max_data = 4 << 20;
    tp.initial_max_streams_bidi = MAX_FLUJOS_ENTRANTES;
    tp.initial_max_streams_uni = MAX_FLUJOS_ENTRANTES;
    tp.max_idle_timeout = 30 * NGTCP2_SECONDS;
    tp.active_connection_id_limit = 8;
    tp.max_datagram_frame_size = 65535;

    ngtcp2_cid scid;
    scid.datalen = LARGO_CID;
    randombytes_buf(scid.data, scid.datalen);
    ngtcp2_path path{{reinterpret_cast<sockaddr*>(&local_), sizeof local_},
                     {reinterpret_cast<sockaddr*>(&remota_), sizeof remota_},
                     nullptr};
    int rv;
    if (servidor_) {
        tp.original_dcid = hd->dcid;
        rv = ngtcp2_conn_server_new(&conn_, &hd->scid, &scid, &path, hd->version, &cb, &st, &tp, nullptr, this);
    } else {
        ngtcp2_cid dcid;
        dcid.datalen = 18;
        randombytes_buf(dcid.data, dcid.datalen);
        rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &st, &tp, nullptr, this);
    }
    if (rv != 0) return Error(std::string("QUIC: ") + ngtcp2_strerror(rv));
    ngtcp2_conn_set_tls_native_handle(conn_, tls_);
    ngtcp2_conn_set_keep_alive_timeout(conn_, 5 * NGTCP2_SECONDS);

    auto self = shared_from_this();
    cids_.emplace_back(scid.data, scid.data + scid.datalen);
    entorno_->registrar_cid(cids_.back(), self);
    if (servidor_) {
        cids_.emplace_back(hd->dcid.data, hd->dcid.data + hd->dcid.datalen);
        entorno_->registrar_cid(cids_.back(), self);
    }
    return {};
}

// ---------------------------------------------------------------- packets

void ConexionInterna::recibir(std::span<const uint8_t> paquete, uint64_t ts, bool* descifrado) {
    if (descifrado) *descifrado = false;
    if (!conn_) return;
    if (cierre_) {
        // Closing: answer what still comes with our close again, at a rate
        // that halves with every answer (the 1st, 2nd, 4th, 8th… packet).
        // ngtcp2 0.12 reads nothing in this state, so the peer's own close
        // cannot be told apart; the halving ends the echo when both sides
        // close at once.
        ++recibidos_cerrando_;
        bool toca = (recibidos_cerrando_ & (recibidos_cerrando_ - 1)) == 0;
        if (toca && !drenando_ && !paquete_cierre_.empty())
            entorno_->enviar_paquetes(par_, paquete_cierre_, paquete_cierre_.size(), establecida_);
        return;
    }
    bool ok = false;
    t_descifrado = &ok;
    ngtcp2_path path{{reinterpret_cast<sockaddr*>(&local_), sizeof local_},
                     {reinterpret_cast<sockaddr*>(&remota_), sizeof remota_},
                     nullptr};
    ngtcp2_pkt_info pi{};
    int rv = ngtcp2_conn_read_pkt(conn_, &path, &pi, paquete.data(), paquete.size(), ts);
    t_descifrado = nullptr;
    if (descifrado) *descifrado = ok;
    if (rv == NGTCP2_ERR_DRAINING) {
        ngtcp2_connection_close_error e;
        ngtcp2_conn_get_connection_close_error(conn_, &e);
        Cierre c;
        c.local = false;
        c.tipo = e.type == NGTCP2_CONNECTION_CLOSE_ERROR_CODE_TYPE_APPLICATION ? Cierre::Tipo::aplicacion
                                                                               : Cierre::Tipo::transporte;
        c.codigo = e.error_code;
        if (e.reason) c.motivo.assign(reinterpret_cast<const char*>(e.reason), e.reasonlen);
        drenando_ = true;
        terminar(std::move(c));
        return;
    }
    if (rv == NGTCP2_ERR_DROP_CONN) {
        drenando_ = true;
        terminar(Cierre{Cierre::Tipo::transporte, true, 0, "la conexión se descartó"});
        return;
    }
    if (rv != 0) {
        fallo(rv);
        return;
    }
    programar_escritura();
}

void ConexionInterna::rearmar_temporizador() {
    if (!conn_ || cierre_) return;
    // Only an earlier deadline re-arms the timer (a system call each time);
    // a later one is found when the timer fires.
    auto exp = ngtcp2_conn_get_expiry(conn_);
    if (exp >= armado_para_) return;
    armado_para_ = exp;
    temporizador_.expires_at(Reloj::time_point(std::chrono::nanoseconds(exp)));
    temporizador_.async_wait([w = weak_from_this()](boost::system::error_code ec) {
        if (ec) return;
        if (auto self = w.lock()) self->al_vencer();
    });
}

void ConexionInterna::al_vencer() {
    armado_para_ = UINT64_MAX;
    if (!conn_ || cierre_) return;
    auto ahora = ahora_ns();
    if (ngtcp2_conn_get_expiry(conn_) > ahora) {
        rearmar_temporizador();
        return;
    }
    int rv = ngtcp2_conn_handle_expiry(conn_, ahora);
    if (rv == NGTCP2_ERR_IDLE_CLOSE || rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
        drenando_ = true;  // nothing to send: the peer is gone
        terminar(Cierre{Cierre::Tipo::inactividad, true, 0, {}});
        return;
    }
    if (rv != 0) {
        fallo(rv);
        return;
    }
    escribir();
}

void ConexionInterna::enviar_cierre(const ngtcp2_connection_close_error& e) {
    std::vector<uint8_t> buf(entorno_->carga_udp(par_, establecida_));
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info pi{};
    auto n = ngtcp2_conn_write_connection_close(conn_, &ps.path, &pi, buf.data(), buf.size(), &e, ahora_ns());
    if (n > 0) {
        buf.resize(size_t(n));
        paquete_cierre_ = std::move(buf);
        entorno_->enviar_paquetes(par_, paquete_cierre_, paquete_cierre_.size(), establecida_);
    }
}

void ConexionInterna::fallo(int rv) {
    if (cierre_) return;
    ngtcp2_connection_close_error e;
    ngtcp2_connection_close_error_default(&e);
    if (rv == NGTCP2_ERR_CRYPTO)
        ngtcp2_connection_close_error_set_transport_error_tls_alert(&e, ngtcp2_conn_get_tls_alert(conn_), nullptr, 0);
    else
        ngtcp2_connection_close_error_set_transport_error_liberr(&e, rv, nullptr, 0);
    enviar_cierre(e);
    std::string motivo = error_verificacion_.value_or("");
    if (motivo.empty() && rv != NGTCP2_ERR_CRYPTO) motivo = std::string("QUIC: ") + ngtcp2_strerror(rv);
    terminar(Cierre{Cierre::Tipo::transporte, true, e.error_code, motivo});
}

void ConexionInterna::cerrar(uint64_t codigo, std::string_view motivo) {
    if (cierre_ || !conn_) return;
    ngtcp2_connection_close_error e;
    ngtcp2_connection_close_error_default(&e);
    ngtcp2_connection_close_error_set_application_error(&e, codigo, reinterpret_cast<const uint8_t*>(motivo.data()),
                                                        motivo.size());
    enviar_cierre(e);
    terminar(Cierre{Cierre::Tipo::aplicacion, true, codigo, std::string(motivo)});
}

Error ConexionInterna::error_cerrada() const { return Error(cierre_ ? cierre_->mostrar() : "la conexión se cerró"); }

void ConexionInterna::terminar(Cierre c) {
    if (cierre_) return;
    cierre_ = c;
    {
        std::lock_guard l(m_);
        cierre_pub_ = c;
        caminos_pub_ = {};
    }
    auto err = error_cerrada();
    for (auto& p : std::exchange(esperan_establecida_, {})) p->completar(err);
    for (auto* cola : {&aceptan_bi_, &aceptan_uni_, &abren_bi_, &abren_uni_})
        for (auto& p : std::exchange(*cola, {})) p->completar(err);
    if (lector_dgram_) std::exchange(lector_dgram_, nullptr)->completar(err);
    while (!dgram_salida_.empty()) quitar_datagrama();
    for (auto& [id, f] : flujos_) f->conexion_terminada(err);
    for (auto& p : std::exchange(esperan_cierre_, {})) p->completar(c);
    temporizador_.cancel();

    // Keep the connection a while to answer late packets, then let it go.
    auto pto = std::chrono::nanoseconds(conn_ ? ngtcp2_conn_get_pto(conn_) : 0);
    auto espera = std::clamp<std::chrono::nanoseconds>(3 * pto, 100ms, 3s);
    // A peer that never got past the greeting is owed no answer to late
    // packets: in a flood, lingering ones would pile up.
    if (drenando_ || sin_saludo) espera = 0ms;
    temporizador_.expires_after(espera);
    temporizador_.async_wait([self = shared_from_this()](boost::system::error_code) {
        for (auto& cid : self->cids_) self->entorno_->retirar_cid(cid);
        self->cids_.clear();
        self->entorno_->conexion_terminada(self);
    });
}

// ---------------------------------------------------------------- handshake

ngtcp2_conn* ConexionInterna::conn_de_ref(ngtcp2_crypto_conn_ref* ref) {
    return static_cast<ConexionInterna*>(ref->user_data)->conn_;
}

int ConexionInterna::cb_verificar(gnutls_session_t s) {
    auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(s));
    auto* c = static_cast<ConexionInterna*>(ref->user_data);
    auto l = llave_presentada(s);
    if (!l) {
        c->error_verificacion_ = l.error().texto();
        return GNUTLS_E_CERTIFICATE_ERROR;
    }
    if (*l != c->par_) {
        c->error_verificacion_ = c->servidor_ ? "la llave presentada no es la del remitente"
                                              : "el equipo que respondió no tiene la llave esperada";
        return GNUTLS_E_CERTIFICATE_ERROR;
    }
    return 0;  // GnuTLS itself checks that the peer holds the key
}

int ConexionInterna::cb_descifrar(uint8_t* dest, const ngtcp2_crypto_aead* aead, const ngtcp2_crypto_aead_ctx* ctx,
                                  const uint8_t* cifrado, size_t largo, const uint8_t* nonce, size_t nlargo,
                                  const uint8_t* aad, size_t aadlargo) {
    int rv = ngtcp2_crypto_decrypt_cb(dest, aead, ctx, cifrado, largo, nonce, nlargo, aad, aadlargo);
    if (rv == 0 && t_descifrado) *t_descifrado = true;
    return rv;
}

int ConexionInterna::cb_saludo_completo(ngtcp2_conn*, void* ud) {
    auto* c = de(ud);
    gnutls_datum_t a{};
    bool alpn_ok = gnutls_alpn_get_selected_protocol(c->tls_, &a) == 0;
    std::string elegido = alpn_ok ? std::string(reinterpret_cast<char*>(a.data), a.size) : std::string();
    if (c->servidor_) {
        auto& v = c->entorno_->alpns();
        alpn_ok = alpn_ok && std::find(v.begin(), v.end(), elegido) != v.end();
    } else {
        alpn_ok = alpn_ok && elegido == c->alpn_cliente_;
    }
    if (!alpn_ok) {
        c->error_verificacion_ = "el otro equipo no habla el mismo protocolo";
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    auto l = llave_presentada(c->tls_);
    if (!l || *l != c->par_) {
        c->error_verificacion_ = "no se pudo comprobar la llave del otro equipo";
        return NGTCP2_ERR_CALLBACK_FAILURE;
    }
    // The server is done here; a client waits for confirmation, after the
    // server has judged the client's key.
    if (c->servidor_) c->poner_establecida();
    return 0;
}

int ConexionInterna::cb_saludo_confirmado(ngtcp2_conn*, void* ud) {
    de(ud)->poner_establecida();
    return 0;
}

void ConexionInterna::poner_establecida() {
    if (establecida_) return;
    establecida_ = true;
    actualizar_max_datagrama();
    entorno_->conexion_establecida(*this);
    for (auto& p : std::exchange(esperan_establecida_, {})) p->completar({});
}

void ConexionInterna::actualizar_max_datagrama() {
    size_t m = 0;
    if (auto* tp = ngtcp2_conn_get_remote_transport_params(conn_); tp && tp->max_datagram_frame_size) {
        // Room left in a packet: short header, CID, packet number, AEAD tag, frame header.
        size_t cabe = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_) - 1 - 20 - 4 - 16 - 8;
        m = std::min<uint64_t>(cabe, tp->max_datagram_frame_size - 8);
    }
    std::lock_guard l(m_);
    max_dgram_pub_ = m;
}

int ConexionInterna::cb_nuevo_cid(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t largo, void* ud) {
    auto* c = de(ud);
    randombytes_buf(cid->data, largo);
    cid->datalen = largo;
    randombytes_buf(token, NGTCP2_STATELESS_RESET_TOKENLEN);
    c->cids_.emplace_back(cid->data, cid->data + largo);
    c->entorno_->registrar_cid(c->cids_.back(), c->shared_from_this());
    return 0;
}

int ConexionInterna::cb_quitar_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* ud) {
    auto* c = de(ud);
    std::vector<uint8_t> k(cid->data, cid->data + cid->datalen);
    auto it = std::find(c->cids_.begin(), c->cids_.end(), k);
    if (it != c->cids_.end()) {
        c->entorno_->retirar_cid(k);
        c->cids_.erase(it);
    }
    return 0;
}

// ---------------------------------------------------------------- datagrams and the rest

int ConexionInterna::cb_datagrama(ngtcp2_conn*, uint32_t, const uint8_t* d, size_t n, void* ud) {
    auto* c = de(ud);
    std::vector<uint8_t> v(d, d + n);
    if (c->lector_dgram_ && !c->lector_dgram_->hecho()) {
        std::exchange(c->lector_dgram_, nullptr)->completar(std::move(v));
        return 0;
    }
    c->lector_dgram_ = nullptr;
    if (c->dgram_entrada_.size() >= MAX_DATAGRAMAS_ENTRADA) c->dgram_entrada_.pop_front();  // keep the newest
    c->dgram_entrada_.push_back(std::move(v));
    return 0;
}

void ConexionInterna::quitar_datagrama() {
    dgram_salida_.pop_front();
    --dgram_reservados_;
}

bool ConexionInterna::reservar_datagrama() {
    if (dgram_reservados_.fetch_add(1) >= MAX_DATAGRAMAS_SALIDA) {
        --dgram_reservados_;
        return false;
    }
    return true;
}

void ConexionInterna::enviar_datagrama(std::vector<uint8_t> d) {
    if (cierre_ || !establecida_) {
        --dgram_reservados_;
        return;
    }
    dgram_salida_.push_back(std::move(d));
    programar_escritura();
}

void ConexionInterna::recibir_datagrama(std::shared_ptr<Pendiente<Resultado<std::vector<uint8_t>>>> p) {
    if (!dgram_entrada_.empty()) {
        auto d = std::move(dgram_entrada_.front());
        dgram_entrada_.pop_front();
        return p->completar(std::move(d));
    }
    if (cierre_) return p->completar(error_cerrada());
    if (lector_dgram_ && !lector_dgram_->hecho()) return p->completar(Error("ya hay una espera de datagrama en curso"));
    lector_dgram_ = std::move(p);
}

void ConexionInterna::esperar_cierre(std::shared_ptr<Pendiente<Cierre>> p) {
    if (cierre_) return p->completar(*cierre_);
    esperan_cierre_.push_back(std::move(p));
}

void ConexionInterna::esperar_establecida(std::shared_ptr<Pendiente<Resultado<void>>> p) {
    if (cierre_) return p->completar(error_cerrada());
    if (establecida_) return p->completar({});
    esperan_establecida_.push_back(std::move(p));
}

std::chrono::nanoseconds ConexionInterna::rtt() const {
    if (!conn_) return {};
    ngtcp2_conn_stat st;
    ngtcp2_conn_get_conn_stat(conn_, &st);
    return std::chrono::nanoseconds(st.smoothed_rtt);
}

size_t ConexionInterna::ptos_seguidos() const {
    if (!conn_) return 0;
    ngtcp2_conn_stat st;
    ngtcp2_conn_get_conn_stat(conn_, &st);
    return st.pto_count;
}

void ConexionInterna::publicar_caminos(Caminos c) {
    std::lock_guard l(m_);
    if (!cierre_pub_) caminos_pub_ = std::move(c);
}

Caminos ConexionInterna::caminos_publicados() const {
    std::lock_guard l(m_);
    return caminos_pub_;
}

std::optional<Cierre> ConexionInterna::cierre_publicado() const {
    std::lock_guard l(m_);
    return cierre_pub_;
}

size_t ConexionInterna::max_datagrama_publicado() const {
    std::lock_guard l(m_);
    return max_dgram_pub_;
}

}  // namespace brinvel::nodo
