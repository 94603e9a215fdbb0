// Endpoints and connections in memory, for testing the code above the
// endpoint without sockets: dialling by key, streams with flow limits, stop and
// reset, datagrams, closes, and path state and network reports set by the test.
#pragma once

#include "nodo/nodo.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <memory>

namespace brinvel::nodo {

class RedFalsa;
class NodoFalso;
struct EstadoConexionFalsa;

// A fake network: its endpoints reach each other by key.
class RedFalsa : public std::enable_shared_from_this<RedFalsa> {
public:
    static std::shared_ptr<RedFalsa> crear(asio::any_io_executor ejecutor);

    // An endpoint with this secret key, online, accepting `alpns`.
    std::shared_ptr<NodoFalso> nodo(const Secreto& secreto, std::vector<std::string> alpns);

    struct Interior;
    std::shared_ptr<Interior> in_;
};

class NodoFalso : public Nodo {
public:
    NodoFalso(std::shared_ptr<RedFalsa::Interior> red, const Secreto& secreto, std::vector<std::string> alpns);
    ~NodoFalso() override;

    // What the test controls.
    void fijar_en_linea(bool en_linea);
    void fijar_informe(std::optional<InformeRedNodo> informe);
    // Dials to this endpoint fail with `error` (none: they work again).
    void fallar_marcados(std::optional<Error> error);
    // The paths that new connections of this endpoint start with.
    void fijar_caminos_iniciales(Caminos c);

    LlavePublica llave_publica() const override;
    Secreto secreto() const override;
    DireccionNodo direccion() const override;
    bool en_linea() const override;
    asio::awaitable<void> esperar_en_linea() override;
    asio::awaitable<std::shared_ptr<Intento>> aceptar() override;
    asio::awaitable<Resultado<std::shared_ptr<Conexion>>> marcar(DireccionNodo destino, std::string alpn) override;
    std::optional<InformeRedNodo> informe_red() const override;
    asio::awaitable<void> cerrar() override;

    struct Interior;

private:
    std::shared_ptr<Interior> in_;
};

// One side of a fake connection, with the test's controls.
class ConexionFalsa : public Conexion, public std::enable_shared_from_this<ConexionFalsa> {
public:
    ConexionFalsa(std::shared_ptr<EstadoConexionFalsa> e, int lado);
    ~ConexionFalsa() override;

    // What the test controls.
    void fijar_caminos(Caminos c);
    // While set, datagrams sent from this side are lost.
    void perder_datagramas(bool perder);
    // The connection drops as if the network failed (both sides see it, neither closed it).
    void cortar();

    LlavePublica llave_remota() const override;
    Caminos caminos() const override;
    asio::awaitable<Resultado<FlujoBi>> abrir_bi() override;
    asio::awaitable<Resultado<FlujoBi>> aceptar_bi() override;
    asio::awaitable<Resultado<Envio>> abrir_uni() override;
    asio::awaitable<Resultado<Recepcion>> aceptar_uni() override;
    Resultado<void> enviar_datagrama(std::span<const uint8_t> datos) override;
    asio::awaitable<Resultado<std::vector<uint8_t>>> recibir_datagrama() override;
    size_t max_datagrama_para_pruebas() const override;
    void cerrar(uint64_t codigo, std::string_view motivo) override;
    asio::awaitable<Cierre> cerrada() override;
    std::optional<Cierre> cierre() const override;

private:
    std::shared_ptr<EstadoConexionFalsa> e_;
    int lado_;
};

// Two connected fake connections, without endpoints.
struct ParFalso {
    std::shared_ptr<ConexionFalsa> a, b;
};
ParFalso crear_par_falso(asio::any_io_executor ejecutor, const LlavePublica& llave_a, const LlavePublica& llave_b);

}  // namespace brinvel::nodo
