// The endpoint's connection to the relay server: packets addressed by public
// key travel through it while no direct path exists.
#pragma once

#include "base/error.hpp"
#include "base/llave_publica.hpp"
#include "nodo/lote_relevo.hpp"
#include "nodo/url_relevo.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brinvel {

struct PaqueteRelevo {
    LlavePublica origen;
    std::vector<uint8_t> datos;
};

// Waits and limits of the client; tests shorten them.
struct TiemposClienteRelevo {
    std::chrono::milliseconds plazo_conexion{10'000};   // connect, TLS, upgrade and key proof
    std::chrono::milliseconds latido{15'000};           // ping when the link has been quiet this long
    std::chrono::milliseconds silencio_maximo{40'000};  // nothing heard for this long: reconnect
    std::chrono::milliseconds espera_minima{250};       // first pause before reconnecting
    std::chrono::milliseconds espera_maxima{10'000};    // longest pause between attempts
};

class ClienteRelevo {
public:
    // Packets waiting to be written / to be read; beyond these, packets are
    // dropped. Each side hands the other everything waiting at once.
    static constexpr size_t CAPACIDAD_SALIDA = 2048;
    static constexpr size_t CAPACIDAD_ENTRADA = 2048;

    // Nothing happens before iniciar(). `ca_extra`: a PEM file of CAs trusted
    // besides the system's store. The client runs on `ejecutor`; the relay's
    // name is looked up on `consultas` when given (a slow name server then
    // holds neither that executor's thread nor its shutdown).
    static std::shared_ptr<ClienteRelevo> crear(boost::asio::any_io_executor ejecutor, std::string url_relevo,
                                                std::array<uint8_t, 32> semilla_ed25519,
                                                std::optional<std::string> ca_extra, TiemposClienteRelevo tiempos = {},
                                                std::optional<boost::asio::any_io_executor> consultas = std::nullopt);
    ~ClienteRelevo();
    ClienteRelevo(const ClienteRelevo&) = delete;
    ClienteRelevo& operator=(const ClienteRelevo&) = delete;

    // Connects, and reconnects with a growing pause whenever the connection
    // fails or drops, until detener().
    void iniciar();
    // Closes the connection for good; pending and later recibir() give nullopt.
    void detener();

    const LlavePublica& llave() const;
    // Online: the relay has accepted this key's proof and the connection is up.
    bool en_linea() const;
    // Completes once online (at once when already online).
    boost::asio::awaitable<void> esperar_en_linea();

    // Queues one packet for `destino`; never waits. Dropped while offline, when
    // the queue is full or when larger than MAXIMO_PAQUETE_RELEVO.
    void enviar(const LlavePublica& destino, std::span<const uint8_t> paquete);
    // Packets of `segmento` bytes each (the last may be shorter) for one
    // destination, queued together; those that do not fit are dropped.
    void enviar_varios(const LlavePublica& destino, std::span<const uint8_t> datos, size_t segmento);
    // The next packet from any peer; nullopt once stopped. One call at a time.
    boost::asio::awaitable<std::optional<PaqueteRelevo>> recibir();
    // Every packet waiting (waits while none is) in place of what `lote`
    // held; false once stopped. The wait holds the client, not this handle.
    // Not mixed with recibir() on one client.
    boost::asio::awaitable<bool> recibir_lote(LoteRelevo& lote);

    // The round trip to the relay, measured on the latest connection's key
    // proof; zero before the first.
    std::chrono::nanoseconds rtt() const;

    // This endpoint's address as the relay sees it, from the latest connection.
    std::optional<boost::asio::ip::udp::endpoint> direccion_observada() const;

    // Called (on the client's strand, so it must not wait) when the relay says a
    // destination has no connection. The relay answers at a bounded rate.
    void al_par_ausente_para_pruebas(std::function<void(const LlavePublica&)> aviso);

    struct Interior;

private:
    explicit ClienteRelevo(std::shared_ptr<Interior> in);
    std::shared_ptr<Interior> in_;
};

}  // namespace brinvel
