// One QUIC connection (ngtcp2 + GnuTLS) and its streams. Everything here runs
// on the endpoint's strand; the handles in nodo_quic.cpp post to it. The
// connection's core (set-up, packets in, timer, close) is conexion_quic.cpp;
// streams are conexion_flujos.cpp, packets out conexion_escritura.cpp.
#pragma once

#include "asincronia/pendiente.hpp"
#include "nodo/flujo_quic.hpp"
#include "nodo/nodo.hpp"
#include "nodo/tls_llaves.hpp"
#include "rutas/lote_gso.hpp"
#include "rutas/ruta_par.hpp"

#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <deque>
#include <list>
#include <map>
#include <mutex>

namespace brinvel::nodo {

inline constexpr size_t LARGO_CID = 16;
inline constexpr size_t MAX_CARGA_UDP = 1452;  // fits a 1500-byte link and the relay's frames
inline constexpr size_t MIN_CARGA_UDP = 1200;  // what every QUIC path carries
// Streams of each kind the peer may have open or waiting to be accepted.
inline constexpr uint64_t MAX_FLUJOS_ENTRANTES = 100;
inline constexpr size_t MAX_DATAGRAMAS_SALIDA = 128;
inline constexpr size_t MAX_DATAGRAMAS_ENTRADA = 256;

class ConexionInterna;

// ngtcp2's clock: nanoseconds of the steady clock.
inline uint64_t ns_de(Reloj::time_point t) {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}
inline uint64_t ahora_ns() { return ns_de(Reloj::now()); }

// What a connection needs from its endpoint.
class EntornoConexion {
public:
    virtual ~EntornoConexion() = default;
    virtual const Hebra& hebra() const = 0;
    virtual CredencialesTls& credenciales() = 0;
    virtual const std::vector<std::string>& alpns() const = 0;
    virtual void registrar_cid(std::span<const uint8_t> cid, const std::shared_ptr<ConexionInterna>& c) = 0;
    virtual void retirar_cid(std::span<const uint8_t> cid) = 0;
    // Until `establecida`, packets go through the relay: only it tells the
    // other side whose key a new connection comes from.
    virtual void enviar_paquetes(const LlavePublica& par, std::span<const uint8_t> datos, size_t segmento,
                                 bool establecida) = 0;
    virtual void conexion_establecida(ConexionInterna& c) = 0;
    // The largest UDP payload the route to `par` carries now (packets are
    // cut to it as they are written, so a change of route takes effect at once).
    virtual size_t carga_udp(const LlavePublica& par, bool establecida) = 0;
    // What the endpoint already knows of the round trip to `par` (zero when
    // nothing): the handshake is paced by it instead of a default guess.
    virtual std::chrono::nanoseconds rtt_inicial(const LlavePublica& par) = 0;
    virtual void conexion_terminada(const std::shared_ptr<ConexionInterna>& c) = 0;
    // The buffer every connection of the endpoint writes its packets into,
    // one turn at a time on the endpoint's thread: one per connection would
    // keep up to 95 KB for each of them, idle or not.
    virtual LoteGso& lote_gso() = 0;
    // A connection that never got past the greeting is gone, its QUIC and
    // TLS state freed (from whichever thread let go of it last).
    virtual void liberada_sin_saludo() = 0;
};

class ConexionInterna : public std::enable_shared_from_this<ConexionInterna> {
public:
    using PFlujo = std::shared_ptr<FlujoInterno>;

    static Resultado<std::shared_ptr<ConexionInterna>> como_cliente(std::shared_ptr<EntornoConexion> entorno,
                                                                    const LlavePublica& par, std::string alpn);
    static Resultado<std::shared_ptr<ConexionInterna>> como_servidor(std::shared_ptr<EntornoConexion> entorno,
                                                                     const LlavePublica& par, const ngtcp2_pkt_hd& hd);
    ~ConexionInterna();

    const LlavePublica& par() const { return par_; }
    bool es_servidor() const { return servidor_; }
    // An incoming connection whose peer has not yet passed the application's
    // greeting (set and cleared by the endpoint).
    bool sin_saludo = false;
    // Set from the application's thread the moment it has read the greeting,
    // before the endpoint hears of it: from then on its place is never given up.
    std::atomic<bool> saludo_leido{false};
    bool terminada() const { return cierre_.has_value(); }
    bool establecida() const { return establecida_; }

    // A packet for this connection, read at `ts` (ns_de: one clock read serves
    // a batch of packets). `descifrado` tells whether it decrypted.
    void recibir(std::span<const uint8_t> paquete, uint64_t ts, bool* descifrado = nullptr);
    void programar_escritura();
    void escribir();

    void cerrar(uint64_t codigo, std::string_view motivo);

    // Operations for the handles.
    void esperar_establecida(std::shared_ptr<Pendiente<Resultado<void>>> p);
    void abrir(bool bidi, std::shared_ptr<Pendiente<Resultado<PFlujo>>> p);
    void aceptar(bool bidi, std::shared_ptr<Pendiente<Resultado<PFlujo>>> p);
    void escribir_flujo(const PFlujo& f, std::span<const uint8_t> datos, std::shared_ptr<Pendiente<Resultado<void>>> p);
    void terminar_flujo(const PFlujo& f, std::shared_ptr<Pendiente<Resultado<void>>> p);
    void reiniciar_flujo(const PFlujo& f, uint64_t codigo);
    void esperar_recibido(const PFlujo& f, std::shared_ptr<Pendiente<Resultado<void>>> p);
    void leer(const PFlujo& f, std::span<uint8_t> destino, bool exacto,
              std::shared_ptr<Pendiente<Resultado<size_t>>> p);
    void detener_flujo(const PFlujo& f, uint64_t codigo);
    // Called off the strand first: false when too many datagrams are already
    // on their way (the datagram is dropped rather than queued).
    bool reservar_datagrama();
    void enviar_datagrama(std::vector<uint8_t> d);
    void recibir_datagrama(std::shared_ptr<Pendiente<Resultado<std::vector<uint8_t>>>> p);
    void esperar_cierre(std::shared_ptr<Pendiente<Cierre>> p);

    // Judges the peer's key during the TLS handshake.
    static int cb_verificar(gnutls_session_t s);

    // For the endpoint's periodic pass.
    std::chrono::nanoseconds rtt() const;
    size_t ptos_seguidos() const;
    void publicar_caminos(Caminos c);

    // Read from any thread.
    Caminos caminos_publicados() const;
    std::optional<Cierre> cierre_publicado() const;
    size_t max_datagrama_publicado() const;

private:
    ConexionInterna(std::shared_ptr<EntornoConexion> entorno, const LlavePublica& par, bool servidor);
    Resultado<void> iniciar_tls(const std::string& alpn_cliente);
    Resultado<void> iniciar_conn(const ngtcp2_pkt_hd* hd);
    void rearmar_temporizador();
    void al_vencer();
    void fallo(int rv);
    void terminar(Cierre c);
    void enviar_cierre(const ngtcp2_connection_close_error& e);
    void poner_establecida();
    Error error_cerrada() const;

    std::optional<Error> cerrada() const;

    PFlujo flujo(int64_t id);
    // The stream's entry, without a copy: per-packet callbacks take no reference.
    const PFlujo* buscar(int64_t id) const;
    PFlujo nuevo_flujo(int64_t id);
    void atender_lector(FlujoInterno& f);
    // Readers hear of new data once per batch of packets, not per packet.
    void programar_lectura(const PFlujo& f);
    void atender_lectores();
    void atender_escritor(const PFlujo& f);
    void consumir(FlujoInterno& f, size_t n);
    void descartar_rx(FlujoInterno& f);
    void marcar_pendiente(const PFlujo& f);
    void entregar(const PFlujo& f);
    void devolver_credito(FlujoInterno& f);
    void revisar_uni_remoto(const PFlujo& f);

    // Writing, in the shape of ngtcp2's own examples: choose a stream, write
    // one packet, gather equal packets for one GSO send.
    FlujoInterno* elegir_flujo(const std::vector<int64_t>& bloqueados);
    ngtcp2_ssize escribir_paquete(uint8_t* dest, size_t max, uint64_t ts, std::vector<int64_t>& bloqueados);
    void abrir_pendientes();
    void actualizar_max_datagrama();
    void quitar_datagrama();

    // ngtcp2 and GnuTLS callbacks: trampolines into the members.
    static ConexionInterna* de(void* ud) { return static_cast<ConexionInterna*>(ud); }
    static ngtcp2_conn* conn_de_ref(ngtcp2_crypto_conn_ref* ref);
    static int cb_descifrar(uint8_t* dest, const ngtcp2_crypto_aead* aead, const ngtcp2_crypto_aead_ctx* ctx,
                            const uint8_t* cifrado, size_t largo, const uint8_t* nonce, size_t nlargo,
                            const uint8_t* aad, size_t aadlargo);
    static int cb_saludo_completo(ngtcp2_conn*, void* ud);
    static int cb_saludo_confirmado(ngtcp2_conn*, void* ud);
    static int cb_datos(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t off, const uint8_t* d, size_t n, void* ud,
                        void*);
    static int cb_confirmados(ngtcp2_conn*, int64_t id, uint64_t off, uint64_t n, void* ud, void*);
    static int cb_flujo_abierto(ngtcp2_conn*, int64_t id, void* ud);
    static int cb_flujo_cerrado(ngtcp2_conn*, uint32_t flags, int64_t id, uint64_t codigo, void* ud, void*);
    static int cb_flujo_reiniciado(ngtcp2_conn*, int64_t id, uint64_t final, uint64_t codigo, void* ud, void*);
    static int cb_mas_flujos_bidi(ngtcp2_conn*, uint64_t, void* ud);
    static int cb_mas_flujos_uni(ngtcp2_conn*, uint64_t, void* ud);
    static int cb_mas_credito(ngtcp2_conn*, int64_t id, uint64_t, void* ud, void*);
    static int cb_datagrama(ngtcp2_conn*, uint32_t, const uint8_t* d, size_t n, void* ud);
    static int cb_nuevo_cid(ngtcp2_conn*, ngtcp2_cid* cid, uint8_t* token, size_t largo, void* ud);
    static int cb_quitar_cid(ngtcp2_conn*, const ngtcp2_cid* cid, void* ud);

    std::shared_ptr<EntornoConexion> entorno_;
    LlavePublica par_;
    bool servidor_;
    std::string alpn_cliente_;

    gnutls_session_t tls_ = nullptr;
    ngtcp2_crypto_conn_ref ref_{};
    ngtcp2_conn* conn_ = nullptr;
    sockaddr_in6 local_{}, remota_{};
    boost::asio::steady_timer temporizador_;
    bool escritura_programada_ = false;
    bool lectura_programada_ = false;
    std::vector<PFlujo> con_lectura_;    // streams whose reader has news
    uint64_t armado_para_ = UINT64_MAX;  // the instant the timer waits for
    bool descifrado_ = false;
    std::optional<std::string> error_verificacion_;
    std::vector<std::vector<uint8_t>> cids_;

    bool establecida_ = false;
    std::optional<Cierre> cierre_;
    std::vector<uint8_t> paquete_cierre_;
    bool drenando_ = false;  // the peer closed: send nothing more
    uint64_t recibidos_cerrando_ = 0;

    std::map<int64_t, PFlujo> flujos_;
    std::list<int64_t> con_datos_;  // streams with something to send, in turn
    std::deque<PFlujo> bi_entrantes_, uni_entrantes_;
    std::deque<std::shared_ptr<Pendiente<Resultado<PFlujo>>>> aceptan_bi_, aceptan_uni_;
    std::deque<std::shared_ptr<Pendiente<Resultado<PFlujo>>>> abren_bi_, abren_uni_;
    std::vector<std::shared_ptr<Pendiente<Resultado<void>>>> esperan_establecida_;
    std::vector<std::shared_ptr<Pendiente<Cierre>>> esperan_cierre_;
    std::deque<std::vector<uint8_t>> dgram_salida_, dgram_entrada_;
    std::shared_ptr<Pendiente<Resultado<std::vector<uint8_t>>>> lector_dgram_;
    std::atomic<size_t> dgram_reservados_{0};  // handed over, not yet sent or dropped

    mutable std::mutex m_;  // guards the published values below
    Caminos caminos_pub_;
    std::optional<Cierre> cierre_pub_;
    size_t max_dgram_pub_ = 0;
};

}  // namespace brinvel::nodo
