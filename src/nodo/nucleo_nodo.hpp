// The real endpoint's core, shared by its parts: the demultiplexer and the
// connections' environment (nucleo_nodo.cpp), the network report
// (informe_red.cpp), path discovery and heartbeats (nodo_disco.cpp), and the
// handles the rest of the program holds (nodo_quic.cpp). Everything here runs
// on the endpoint's strand, on the endpoint's own thread (hilo_nodo.hpp),
// unless it says otherwise.
#pragma once

#include "nodo/canal_relevo.hpp"
#include "nodo/conexion_quic.hpp"
#include "nodo/hilo_nodo.hpp"
#include "nodo/nodo.hpp"
#include "proto/stun.hpp"
#include "rutas/disco.hpp"
#include "rutas/interfaces_red.hpp"
#include "rutas/lote_gso.hpp"
#include "rutas/mapeo_puertos.hpp"
#include "rutas/ruta_par.hpp"
#include "rutas/udp_lotes.hpp"

#include <atomic>
#include <boost/asio/steady_timer.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <variant>

namespace brinvel::nodo {

inline constexpr size_t MAX_INTENTOS_EN_COLA = 64;
// After this many incoming connections, once none of them waits for its
// greeting, the allocator is asked to give back the pages they freed.
inline constexpr size_t ENTRANTES_PARA_DEVOLVER = 4 * MAX_ENTRANTES_SIN_SALUDO;
inline constexpr size_t MAX_PARES = 1024;
inline constexpr auto VIGENCIA_DIRECCIONES_PROPIAS = std::chrono::seconds(30);
// The packet size of a direct route is read again after this long (the
// system may have learned a smaller one from the network meanwhile).
inline constexpr auto VIGENCIA_CARGA_RUTA = std::chrono::seconds(30);
// A direct sender found to be a known address of its peer is looked up again
// after this long, not for every packet it sends.
inline constexpr auto VIGENCIA_ORIGEN_VISTO = std::chrono::seconds(1);

// What the endpoint knows of one peer.
struct Par {
    explicit Par(TiemposRuta t) : ruta(t) {}
    RutaPar ruta;
    size_t conexiones = 0;
    Reloj::time_point ultimo_uso = Reloj::now();
    std::chrono::nanoseconds rtt_conocido{0};  // of the latest connection
    struct CargaRuta {
        PuntoUdp hacia;
        Reloj::time_point leida;
        size_t carga;
    };
    std::optional<CargaRuta> carga_directa;  // of the latest direct route off this computer
};

class NucleoNodo : public EntornoConexion, public std::enable_shared_from_this<NucleoNodo> {
public:
    // `hilo`: the thread everything here runs on; `del_llamador`: the caller's
    // executor, for blocking look-ups that must never hold that thread.
    NucleoNodo(std::shared_ptr<HiloNodo> hilo, asio::any_io_executor del_llamador, const Secreto& secreto,
               std::vector<std::string> alpns, std::shared_ptr<CanalRelevo> canal, DireccionRelevo relevo,
               OpcionesNodo opciones, TiemposRuta tiempos, SocketUdp udp, std::shared_ptr<CredencialesTls> cred);
    ~NucleoNodo() override;

    void arrancar();
    // Lets every connection go; only once the endpoint's thread has been
    // joined (its context shutting down), when nothing else runs here.
    void soltar_conexiones();

    // ---- EntornoConexion
    const Hebra& hebra() const override { return hebra_; }
    CredencialesTls& credenciales() override { return *cred_; }
    const std::vector<std::string>& alpns() const override { return alpns_; }
    void registrar_cid(std::span<const uint8_t> cid, const std::shared_ptr<ConexionInterna>& c) override;
    void retirar_cid(std::span<const uint8_t> cid) override;
    void enviar_paquetes(const LlavePublica& llave, std::span<const uint8_t> datos, size_t segmento,
                         bool establecida) override;
    void conexion_establecida(ConexionInterna& c) override { actualizar_caminos_de(c); }
    size_t carga_udp(const LlavePublica& par, bool establecida) override;
    void conexion_terminada(const std::shared_ptr<ConexionInterna>& c) override;
    LoteGso& lote_gso() override { return lote_gso_; }
    void liberada_sin_saludo() override { --vivas_sin_saludo_; }
    std::chrono::nanoseconds rtt_inicial(const LlavePublica& par) override;

    // ---- for the handles
    LlavePublica llave() const { return llave_; }
    Secreto secreto() const { return secreto_; }
    const DireccionRelevo& relevo() const { return relevo_; }
    CanalRelevo& canal() { return *canal_; }
    std::optional<InformeRedNodo> informe() const;            // from any thread
    bool rechazado_por_carga(const LlavePublica& par) const;  // from any thread
    // Notes whether `destino` refused the latest dial for load; from any thread.
    void anotar_rechazo(const LlavePublica& destino, bool rechazado);

    void aceptar(std::shared_ptr<Pendiente<std::shared_ptr<ConexionInterna>>> p);
    void marcar(const LlavePublica& destino, const std::string& alpn,
                std::shared_ptr<Pendiente<Resultado<std::shared_ptr<ConexionInterna>>>> p);
    void cerrar(std::shared_ptr<Pendiente<std::monostate>> p);
    // The application read this incoming connection's greeting.
    void saludo_recibido(const std::shared_ptr<ConexionInterna>& c) {
        if (c->sin_saludo) --vivas_sin_saludo_;
        c->sin_saludo = false;
        sin_saludo_.erase(c);
    }

private:
    bool relevo_en_este_equipo() const;
    bool en_este_equipo(const asio::ip::address& a, Reloj::time_point ahora);
    size_t carga_directa(Par& par, const PuntoUdp& dir, Reloj::time_point ahora);
    bool cortado() const { return opciones_.cortar_udp && opciones_.cortar_udp->load(); }
    bool directo_permitido() const { return !opciones_.solo_relevo && !cortado(); }
    Par& obtener_par(const LlavePublica& l, std::optional<Reloj::time_point> ahora = std::nullopt);
    void alta(const std::shared_ptr<ConexionInterna>& c);
    void terminar_cierre();
    void actualizar_caminos_de(ConexionInterna& c);

    // ---- receiving: one packet to its handler
    static asio::awaitable<void> bucle_udp(std::shared_ptr<NucleoNodo> self);
    static asio::awaitable<void> bucle_relevo(std::weak_ptr<NucleoNodo> w);
    // `origen`: the key the relay vouches for; `desde`: the UDP sender;
    // `ahora`: when the batch it came in was read.
    void procesar(std::span<const uint8_t> datos, const std::optional<LlavePublica>& origen,
                  const std::optional<PuntoUdp>& desde, Reloj::time_point ahora);
    void procesar_quic(std::shared_ptr<ConexionInterna> c, std::span<const uint8_t> datos,
                       const std::optional<PuntoUdp>& desde, Reloj::time_point ahora);
    void nueva_conexion(std::span<const uint8_t> datos, const LlavePublica& origen, const ngtcp2_pkt_hd& hd);
    // Answers a new connection's first packet with a close, keeping nothing.
    void rechazar_conexion(const LlavePublica& origen, const ngtcp2_pkt_hd& hd);
    // Whether a newcomer from `origen` gets a place among the connections
    // without a greeting, giving up another peer's when all are taken.
    bool lugar_para(const LlavePublica& origen);
    // Closes the incoming connections whose greeting is overdue.
    void cerrar_sin_saludo(Reloj::time_point ahora);
    void procesar_stun(std::span<const uint8_t> datos);

    // ---- network report (informe_red.cpp)
    static asio::awaitable<void> bucle_informe(std::shared_ptr<NucleoNodo> self);
    asio::awaitable<void> medir_red();
    std::vector<PuntoUdp> candidatos_propios();

    // ---- path discovery and heartbeats (nodo_disco.cpp)
    static asio::awaitable<void> bucle_latido(std::shared_ptr<NucleoNodo> self);
    void procesar_disco(std::span<const uint8_t> datos, std::optional<PuntoUdp> desde,
                        std::optional<LlavePublica> origen);
    void enviar_disco(const LlavePublica& a, const MensajeDisco& m, std::optional<PuntoUdp> por_udp);
    void enviar_ping(const LlavePublica& a, Par& par, const PuntoUdp& p, Reloj::time_point ahora);
    void enviar_llamame(const LlavePublica& a);
    void publicar_caminos_de(const LlavePublica& l);
    void latido();

    std::shared_ptr<HiloNodo> hilo_;  // first: it outlives every member that uses its context
    asio::any_io_executor del_llamador_;
    Hebra hebra_;
    Secreto secreto_;
    LlavePublica llave_;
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
    std::map<LlavePublica, Par> pares_;
    std::deque<std::shared_ptr<ConexionInterna>> intentos_;
    // Incoming connections not yet past the greeting, and when each came.
    std::map<std::shared_ptr<ConexionInterna>, Reloj::time_point> sin_saludo_;
    // Incoming connections since the allocator was last asked to give back memory.
    size_t entrantes_sin_devolver_ = 0;
    // Connections that never greeted whose objects are still alive: the
    // application may hold one a while after the endpoint let it go.
    std::atomic<size_t> vivas_sin_saludo_{0};
    LoteGso lote_gso_;
    std::deque<std::shared_ptr<Pendiente<std::shared_ptr<ConexionInterna>>>> aceptadores_;
    std::vector<std::shared_ptr<Pendiente<std::monostate>>> esperan_cierre_;
    struct OrigenVisto {
        LlavePublica par;
        PuntoUdp desde;
        Reloj::time_point en;
    };
    std::optional<OrigenVisto> origen_visto_;  // the latest direct sender that needed no ping
    std::vector<PuntoUdp> reflejadas_;         // our address as peers saw it
    std::shared_ptr<MapeoPuertos> mapeo_;
    std::optional<PuntoUdp> mapeada_;  // the port the router forwards to us
    // This computer's addresses, read again once they are old.
    std::optional<std::pair<Reloj::time_point, std::vector<DireccionLocal>>> propias_;

    bool cerrado_ = false;
    bool cierre_en_curso_ = false;
    bool cerrado_del_todo_ = false;
    bool cierre_terminado_ = false;

    mutable std::mutex m_informe_;
    std::optional<InformeRedNodo> informe_;
    // Peers whose latest dial they refused for load (at most MAX_PARES).
    mutable std::mutex m_rechazos_;
    std::set<LlavePublica> rechazados_;
};

}  // namespace brinvel::nodo
