// TLS over one TCP connection, with OpenSSL working on this object's own
// buffers: a read takes in everything the socket holds (up to LECTURA_MAXIMA)
// and decrypts every record in it, and a write sends the records of up to
// ESCRITURA_MAXIMA bytes in one system call. Asio's ssl::stream moves one
// record per system call and per wake-up; for a relay forwarding a bulk
// stream that was most of its work, and each small batch it forwarded drew an
// acknowledgement back.
//
// Contract:
// - saludar() first; then one reader (leer) and one writer (escribir) may
//   wait at the same time, on one strand or one thread. OpenSSL is only
//   called between waits.
// - What the peer sent right after its handshake messages is kept for the
//   first leer().
// - A cancelled wait, or cerrar() (which closes the socket), ends the waits
//   with an error; after an escribir() ended that way the connection is done.
// - The object stays where it was made (OpenSSL keeps a pointer to it).
#pragma once

#include "base/error.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;

namespace brinvel {

class FlujoTls {
public:
    // Bytes taken from the socket by one read, and plaintext encrypted and
    // sent by one write.
    static constexpr size_t LECTURA_MAXIMA = 256 * 1024;
    static constexpr size_t ESCRITURA_MAXIMA = 256 * 1024;

    enum class Lado { cliente, servidor };

    // `socket` may still be unconnected (connect it through socket()); the
    // TLS settings come from `contexto`, which is shared, not copied.
    FlujoTls(boost::asio::ip::tcp::socket socket, ssl_ctx_st* contexto);
    ~FlujoTls();
    FlujoTls(const FlujoTls&) = delete;
    FlujoTls& operator=(const FlujoTls&) = delete;

    boost::asio::ip::tcp::socket& socket() { return socket_; }
    // For settings of this connection before saludar() (server name, checks).
    ssl_st* ssl() { return ssl_; }

    // The handshake; the error names what failed (certificate, protocol, close).
    boost::asio::awaitable<Resultado<void>> saludar(Lado lado);
    // Waits for plaintext, then appends to `destino` everything that can be
    // decrypted now; gives how much. An error once the connection is over
    // (closed by either side, or broken).
    boost::asio::awaitable<Resultado<size_t>> leer(boost::beast::flat_buffer& destino);
    // Encrypts and sends all of `datos`. Records a read produced (the answer
    // to a key update, say) go out with it, as OpenSSL itself would have them.
    boost::asio::awaitable<Resultado<void>> escribir(std::span<const uint8_t> datos);

    // Bytes one read may take from the socket (LECTURA_MAXIMA at most): a
    // small figure bounds what a peer not yet proven can make this side hold.
    void fijar_lectura_maxima(size_t bytes) { lectura_maxima_ = std::min(bytes, LECTURA_MAXIMA); }
    // Bytes the output buffers hold (what is being sent, and room kept for
    // the next batch), as last counted: before each wait on the socket and
    // after it. With a counter given, it is kept up to date with them too, so
    // a server can add up what all its connections hold.
    size_t memoria_salida() const { return contado_; }
    void contar_en(std::atomic<uint64_t>* total) {
        total_ = total;
        if (total_) *total_ += contado_;
    }
    // Gives back the buffers kept between batches; for a quiet connection
    // (not while escribir() waits).
    void soltar_memoria();
    void cerrar();

private:
    struct Bio;
    // Decrypts what the input holds into `destino`.
    Resultado<void> descifrar(boost::beast::flat_buffer& destino, size_t& total);
    // One non-blocking read into this thread's read buffer, which becomes the
    // input until guardar_resto(); false when the socket has nothing yet (or
    // failed: `fallo` says so).
    bool leer_ahora(Resultado<void>& fallo);
    boost::asio::awaitable<Resultado<void>> esperar_lectura();
    // Keeps what OpenSSL did not take of this read (part of a record) for the next.
    void guardar_resto();
    boost::asio::awaitable<Resultado<void>> enviar_salida();
    void contar();

    boost::asio::ip::tcp::socket socket_;
    ssl_st* ssl_ = nullptr;
    // Input: first what an earlier read left, then the read being decrypted.
    std::vector<uint8_t> resto_;
    size_t resto_leido_ = 0;
    std::span<const uint8_t> fuente_;
    size_t fuente_leida_ = 0;
    size_t lectura_maxima_ = LECTURA_MAXIMA;
    // Output: records made since the last send, and those being sent.
    std::vector<uint8_t> salida_;
    std::vector<uint8_t> enviando_;
    std::atomic<uint64_t>* total_ = nullptr;
    size_t contado_ = 0;
};

}  // namespace brinvel
