// The directory's HTTPS server: Beast over TLS, bounded in connections,
// request size and time.
#pragma once

#include "clientes.hpp"
#include "servicio.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace brinvel::directorio {

struct OpcionesServidor {
    std::string direccion = "127.0.0.1";
    uint16_t puerto = 7843;   // 0: any free port
    std::string certificado;  // PEM chain
    std::string llave;        // PEM private key
    std::string base_datos = "directorio.sqlite";
    unsigned hilos = 2;
    size_t maximo_conexiones = 512;
    size_t maximo_por_cliente = 32;  // per address (IPv6: per /64)
    size_t maximo_cuerpo = 4096;
    std::chrono::milliseconds limite_peticion = std::chrono::seconds(10);  // handshake, one request, one answer
    std::chrono::milliseconds limite_reposo = std::chrono::seconds(30);    // idle kept-alive connection
    // From the first byte of a request to the end of its header (and for the
    // TLS handshake): a client that trickles bytes loses its place soon.
    std::chrono::milliseconds limite_encabezado = std::chrono::seconds(3);
    std::chrono::milliseconds intervalo_barrido = std::chrono::minutes(10);  // deleting stale codes
    OpcionesServicio servicio;
    std::function<void(const std::string&)> registro;  // one line per request; stderr when empty
};

class ServidorDirectorio {
public:
    // Opens the store, loads the certificate and binds the port.
    static Resultado<std::unique_ptr<ServidorDirectorio>> crear(OpcionesServidor op);
    ~ServidorDirectorio();

    uint16_t puerto() const { return puerto_; }
    size_t conexiones_abiertas() const { return conexiones_->load(); }
    Almacen& almacen() { return *almacen_; }

    // Serves on background threads until detener().
    void arrancar();
    void detener();
    // Serves on this thread too, until detener() or a signal.
    void esperar();

private:
    ServidorDirectorio() = default;
    void escribir_registro(const std::string& linea);

    OpcionesServidor op_;
    std::unique_ptr<Almacen> almacen_;
    std::unique_ptr<Servicio> servicio_;
    boost::asio::io_context io_;
    std::unique_ptr<boost::asio::ssl::context> tls_;
    std::unique_ptr<boost::asio::ip::tcp::acceptor> aceptor_;
    std::vector<std::thread> hilos_;
    uint16_t puerto_ = 0;
    std::shared_ptr<std::atomic<size_t>> conexiones_ = std::make_shared<std::atomic<size_t>>(0);
    std::shared_ptr<CupoPorCliente> por_cliente_;
    std::mutex m_registro_;

    friend struct Aceptacion;
};

}  // namespace brinvel::directorio
