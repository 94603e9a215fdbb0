// A connection's streams: opening and accepting them, and carrying what
// ngtcp2 reports about each to its bookkeeping (flujo_quic.hpp).
#include "nodo/conexion_quic.hpp"

#include <algorithm>

namespace brinvel::nodo {

std::optional<Error> ConexionInterna::cerrada() const {
    if (!cierre_) return std::nullopt;
    return error_cerrada();
}

ConexionInterna::PFlujo ConexionInterna::flujo(int64_t id) {
    auto it = flujos_.find(id);
    return it == flujos_.end() ? nullptr : it->second;
}

const ConexionInterna::PFlujo* ConexionInterna::buscar(int64_t id) const {
    auto it = flujos_.find(id);
    return it == flujos_.end() ? nullptr : &it->second;
}

ConexionInterna::PFlujo ConexionInterna::nuevo_flujo(int64_t id) {
    auto f = std::make_shared<FlujoInterno>(id);
    flujos_[id] = f;
    return f;
}

void ConexionInterna::marcar_pendiente(const PFlujo& f) {
    if (std::find(con_datos_.begin(), con_datos_.end(), f->id) == con_datos_.end()) con_datos_.push_back(f->id);
    programar_escritura();
}

// ---------------------------------------------------------------- opening and accepting

void ConexionInterna::abrir(bool bidi, std::shared_ptr<Pendiente<Resultado<PFlujo>>> p) {
    if (cierre_) return p->completar(error_cerrada());
    int64_t id = -1;
    int rv =
        bidi ? ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr) : ngtcp2_conn_open_uni_stream(conn_, &id, nullptr);
    if (rv == NGTCP2_ERR_STREAM_ID_BLOCKED) {
        (bidi ? abren_bi_ : abren_uni_).push_back(std::move(p));
        return;
    }
    if (rv != 0) return p->completar(Error(std::string("no se pudo abrir un flujo: ") + ngtcp2_strerror(rv)));
    p->completar(nuevo_flujo(id));
}

void ConexionInterna::abrir_pendientes() {
    for (bool bidi : {true, false}) {
        auto& cola = bidi ? abren_bi_ : abren_uni_;
        while (!cola.empty()) {
            if (cola.front()->hecho()) {
                cola.pop_front();
                continue;
            }
            if ((bidi ? ngtcp2_conn_get_streams_bidi_left(conn_) : ngtcp2_conn_get_streams_uni_left(conn_)) == 0) break;
            auto p = std::move(cola.front());
            cola.pop_front();
            abrir(bidi, std::move(p));
        }
    }
}

int ConexionInterna::cb_mas_flujos_bidi(ngtcp2_conn*, uint64_t, void* ud) {
    auto* c = de(ud);
    asio::post(c->entorno_->hebra(), [self = c->shared_from_this()] { self->abrir_pendientes(); });
    return 0;
}

int ConexionInterna::cb_mas_flujos_uni(ngtcp2_conn* conn, uint64_t n, void* ud) {
    return cb_mas_flujos_bidi(conn, n, ud);
}

void ConexionInterna::aceptar(bool bidi, std::shared_ptr<Pendiente<Resultado<PFlujo>>> p) {
    auto& cola = bidi ? bi_entrantes_ : uni_entrantes_;
    if (!cola.empty()) {
        auto f = std::move(cola.front());
        cola.pop_front();
        entregar(f);
        return p->completar(f);
    }
    if (cierre_) return p->completar(error_cerrada());
    (bidi ? aceptan_bi_ : aceptan_uni_).push_back(std::move(p));
}

int ConexionInterna::cb_flujo_abierto(ngtcp2_conn*, int64_t id, void* ud) {
    auto* c = de(ud);
    auto f = c->nuevo_flujo(id);
    bool bidi = ngtcp2_is_bidi_stream(id);
    auto& esperan = bidi ? c->aceptan_bi_ : c->aceptan_uni_;
    while (!esperan.empty() && esperan.front()->hecho()) esperan.pop_front();
    if (!esperan.empty()) {
        auto p = std::move(esperan.front());
        esperan.pop_front();
        c->entregar(f);
        p->completar(f);
    } else {
        (bidi ? c->bi_entrantes_ : c->uni_entrantes_).push_back(f);
    }
    return 0;
}

int ConexionInterna::cb_flujo_cerrado(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t codigo, void* ud, void*) {
    auto* c = de(ud);
    auto f = c->flujo(id);
    if (!f) return 0;
    bool envia = ngtcp2_is_bidi_stream(id) || ngtcp2_conn_is_local_stream(c->conn_, id);
    f->cerrado_por_transporte(
        envia, flags & NGTCP2_STREAM_CLOSE_FLAG_APP_ERROR_CODE_SET ? std::optional(codigo) : std::nullopt);
    c->atender_lector(*f);
    c->flujos_.erase(id);
    c->con_datos_.remove(id);
    if (f->entregado()) c->devolver_credito(*f);
    return 0;
}

void ConexionInterna::entregar(const PFlujo& f) {
    f->entregar();
    if (f->cerrado()) devolver_credito(*f);
    revisar_uni_remoto(f);
}

void ConexionInterna::devolver_credito(FlujoInterno& f) {
    // A stream the peer opened frees its slot once it is both accepted and
    // over: streams waiting to be accepted never exceed the initial limit.
    if (!conn_ || cierre_ || ngtcp2_conn_is_local_stream(conn_, f.id) || !f.devolver_credito()) return;
    if (ngtcp2_is_bidi_stream(f.id))
        ngtcp2_conn_extend_max_streams_bidi(conn_, 1);
    else
        ngtcp2_conn_extend_max_streams_uni(conn_, 1);
    programar_escritura();
}

void ConexionInterna::revisar_uni_remoto(const PFlujo& f) {
    // ngtcp2 0.12 never closes a stream the peer opened for sending only
    // (fixed in later versions): once it is accepted and its data is over,
    // its slot goes back and the connection forgets it here.
    if (!conn_ || ngtcp2_is_bidi_stream(f->id) || ngtcp2_conn_is_local_stream(conn_, f->id)) return;
    if (!f->entregado() || !(f->rx_terminado() || f->rx_detenido())) return;
    devolver_credito(*f);
    flujos_.erase(f->id);
}

// ---------------------------------------------------------------- receiving

int ConexionInterna::cb_datos(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t, const uint8_t* d, size_t n, void* ud,
                              void*) {
    auto* c = de(ud);
    auto* f = c->buscar(id);
    if (!f) return 0;
    if ((*f)->rx_descartado()) {
        ngtcp2_conn_extend_max_offset(c->conn_, n);  // nobody will read it
        return 0;
    }
    (*f)->recibido({d, n}, flags & NGTCP2_STREAM_DATA_FLAG_FIN);
    c->programar_lectura(*f);
    return 0;
}

void ConexionInterna::atender_lector(FlujoInterno& f) { consumir(f, f.atender_lector(cerrada())); }

void ConexionInterna::programar_lectura(const PFlujo& f) {
    if (std::find(con_lectura_.begin(), con_lectura_.end(), f) == con_lectura_.end()) con_lectura_.push_back(f);
    if (lectura_programada_) return;
    lectura_programada_ = true;
    // Runs after the packets already taken from the socket in this turn.
    asio::post(entorno_->hebra(), [self = shared_from_this()] { self->atender_lectores(); });
}

void ConexionInterna::atender_lectores() {
    lectura_programada_ = false;
    for (auto& f : std::exchange(con_lectura_, {})) {
        atender_lector(*f);
        revisar_uni_remoto(f);
    }
}

void ConexionInterna::consumir(FlujoInterno& f, size_t n) {
    if (n == 0 || !conn_ || cierre_) return;
    ngtcp2_conn_extend_max_stream_offset(conn_, f.id, n);
    ngtcp2_conn_extend_max_offset(conn_, n);
    programar_escritura();
}

void ConexionInterna::descartar_rx(FlujoInterno& f) {
    size_t n = f.descartar_rx();
    if (n && conn_ && !cierre_) ngtcp2_conn_extend_max_offset(conn_, n);
}

void ConexionInterna::leer(const PFlujo& f, std::span<uint8_t> destino, bool exacto,
                           std::shared_ptr<Pendiente<Resultado<size_t>>> p) {
    if (auto r = f->leer(destino, exacto, p)) return p->completar(std::move(*r));
    atender_lector(*f);
}

void ConexionInterna::detener_flujo(const PFlujo& f, uint64_t codigo) {
    if (f->rx_detenido()) return;
    f->detenido_localmente();
    descartar_rx(*f);
    if (conn_ && !cierre_ && !f->rx_terminado()) {
        ngtcp2_conn_shutdown_stream_read(conn_, f->id, codigo);
        programar_escritura();
    }
    revisar_uni_remoto(f);
}

int ConexionInterna::cb_flujo_reiniciado(ngtcp2_conn*, int64_t id, uint64_t, uint64_t codigo, void* ud, void*) {
    auto* c = de(ud);
    if (auto f = c->flujo(id)) {
        f->reiniciado_por_par(codigo);
        c->descartar_rx(*f);
        c->atender_lector(*f);
        c->revisar_uni_remoto(f);
    }
    return 0;
}

// ---------------------------------------------------------------- sending

int ConexionInterna::cb_confirmados(ngtcp2_conn*, int64_t id, uint64_t off, uint64_t n, void* ud, void*) {
    auto* c = de(ud);
    auto* f = c->buscar(id);
    if (!f) return 0;
    (*f)->confirmado(off + n);
    c->atender_escritor(*f);
    return 0;
}

int ConexionInterna::cb_mas_credito(ngtcp2_conn*, int64_t, uint64_t, void* ud, void*) {
    de(ud)->programar_escritura();
    return 0;
}

void ConexionInterna::escribir_flujo(const PFlujo& f, std::span<const uint8_t> datos,
                                     std::shared_ptr<Pendiente<Resultado<void>>> p) {
    if (auto e = f->escribir(datos, p, cerrada())) return p->completar(*e);
    atender_escritor(f);
}

void ConexionInterna::atender_escritor(const PFlujo& f) {
    if (!f->escritor_esperando()) return;
    // Queued for sending before the writer hears back: what it does next
    // (a reset, a close) must come after these bytes.
    marcar_pendiente(f);
    f->tomar();
}

void ConexionInterna::terminar_flujo(const PFlujo& f, std::shared_ptr<Pendiente<Resultado<void>>> p) {
    if (auto e = f->pedir_fin(cerrada())) return p->completar(*e);
    if (f->tiene_para_enviar()) marcar_pendiente(f);
    p->completar({});
}

void ConexionInterna::reiniciar_flujo(const PFlujo& f, uint64_t codigo) {
    if (!f->reiniciar()) return;
    if (conn_ && !cierre_) {
        ngtcp2_conn_shutdown_stream_write(conn_, f->id, codigo);
        programar_escritura();
    }
}

void ConexionInterna::esperar_recibido(const PFlujo& f, std::shared_ptr<Pendiente<Resultado<void>>> p) {
    f->esperar_recibido(std::move(p), cerrada());
}

}  // namespace brinvel::nodo
