// The relay server: forwards packets between endpoints that proved their
// Ed25519 key, and answers STUN Binding requests on two UDP ports.
#pragma once

#include "base/error.hpp"
#include "proto/stun.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace brinvel {

struct OpcionesRelevo {
    boost::asio::ip::tcp::endpoint escuchar{boost::asio::ip::make_address("127.0.0.1"), 7841};
    std::string certificado;  // PEM chain
    std::string llave;        // PEM private key
    // On the address of `escuchar`; 0 takes any free port.
    uint16_t puerto_stun = PUERTO_RELEVO_QUIC;
    uint16_t puerto_stun2 = PUERTO_STUN_SECUNDARIO;
    // From accept until the key is proven.
    std::chrono::milliseconds limite_sin_autenticar{10'000};
    // An authenticated client that sends nothing for this long is dropped
    // (clients ping well within it).
    std::chrono::milliseconds limite_silencio{90'000};
    size_t maximo_conexiones = 10'000;
    // Open connections per address (IPv6: per /64), proven or not.
    size_t maximo_por_cliente = 64;
    // Bytes waiting to be written to one client; what does not fit is dropped.
    size_t maximo_cola = 1024 * 1024;
    // Bytes held for all clients' output together: queues with their room,
    // and TLS records being sent. What would go over it is first made room
    // for: the biggest holder's queue is emptied, or, when what it holds is
    // all being written (a client that does not read), it is closed.
    size_t presupuesto_colas = 256 * 1024 * 1024;
    // STUN answers per source address (IPv6: per /64) and second.
    unsigned stun_por_segundo = 20;
    // "Peer gone" answers per client: burst and steady rate.
    double ausentes_rafaga = 20;
    double ausentes_por_segundo = 10;
    // QUIC long-header packets (the only kind that opens a connection) from
    // one address (IPv6: per /64) towards one key: burst and steady rate;
    // beyond them they are dropped. Every key tried on a computer costs a new
    // connection, so one address cannot try keys faster than this: at most
    // 120 + 400 in the key's 600 s life, under the 1,000 wrong keys that make
    // a computer change its key. Other destinations, and other addresses, are
    // not slowed: an office behind one address reaches its many computers
    // freely. A honest connection takes 3 or 4 of these packets.
    double aperturas_rafaga = 120;
    double aperturas_por_segundo = 1.0 / 1.5;
    bool registrar = true;  // one stderr line per connection event
};

struct EstadisticasRelevo {
    uint64_t conexiones = 0;            // open now, authenticated or not
    uint64_t autenticados = 0;          // open now and authenticated
    uint64_t rechazadas = 0;            // refused: over the limit, bad proof, bad request, too slow
    uint64_t reenviados = 0;            // packets queued for their destination
    uint64_t descartados = 0;           // packets dropped on a full queue
    uint64_t ausentes = 0;              // "peer gone" answers sent
    uint64_t ausentes_callados = 0;     // "peer gone" answers held back by the rate limit
    uint64_t stun = 0;                  // STUN requests answered
    uint64_t stun_callados = 0;         // STUN requests over their source's rate
    uint64_t en_colas = 0;              // bytes queued for clients now
    uint64_t retenidos = 0;             // bytes held for clients' output now (what presupuesto_colas bounds)
    uint64_t cerrados_por_memoria = 0;  // clients closed to keep within presupuesto_colas
    uint64_t aperturas_frenadas = 0;    // connection-opening packets over their address's rate
};

class ServidorRelevo {
public:
    // Loads the certificate and binds every socket; nothing runs yet.
    static Resultado<std::unique_ptr<ServidorRelevo>> crear(OpcionesRelevo opciones);
    ~ServidorRelevo();
    ServidorRelevo(const ServidorRelevo&) = delete;
    ServidorRelevo& operator=(const ServidorRelevo&) = delete;

    // Serves on its own thread until detener().
    void iniciar();
    // Closes every connection and socket and waits for the thread.
    void detener();

    uint16_t puerto() const;
    uint16_t puerto_stun() const;
    uint16_t puerto_stun2() const;
    EstadisticasRelevo estadisticas() const;

    struct Interior;

private:
    explicit ServidorRelevo(std::shared_ptr<Interior> in);
    std::shared_ptr<Interior> in_;
};

}  // namespace brinvel
