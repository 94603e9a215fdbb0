#include "tls/flujo_tls.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

namespace brinvel {

namespace asio = boost::asio;
using asio::awaitable;
using boost::system::error_code;

namespace {

constexpr auto USAR = asio::as_tuple(asio::use_awaitable);
// Plaintext room asked of the destination per decrypted record.
constexpr size_t TROZO_CLARO = 16 * 1024;
// Output buffers keep this much room from one batch to the next.
constexpr size_t SALIDA_RETENIDA = 2 * FlujoTls::ESCRITURA_MAXIMA;

// What OpenSSL queued on this thread about the last failure, as one line.
std::string texto_openssl(ssl_st* ssl, int codigo) {
    std::string texto;
    for (unsigned long e = ERR_get_error(); e != 0; e = ERR_get_error()) {
        if (!texto.empty()) continue;  // the first is the cause; the rest is its trail
        const char* razon = ERR_reason_error_string(e);
        texto = razon ? razon : "error de TLS";
    }
    long verificacion = SSL_get_verify_result(ssl);
    if (verificacion != X509_V_OK) texto += std::string(": ") + X509_verify_cert_error_string(verificacion);
    if (!texto.empty()) return texto;
    if (codigo == SSL_ERROR_SYSCALL || codigo == SSL_ERROR_ZERO_RETURN) return "el otro lado cerró la conexión";
    return "error de TLS " + std::to_string(codigo);
}

// One read buffer per thread: filled and decrypted with no wait in between,
// so every connection served by the thread can use it in turn.
std::vector<uint8_t>& lectura_del_hilo() {
    thread_local std::vector<uint8_t> b(FlujoTls::LECTURA_MAXIMA);
    return b;
}

}  // namespace

// OpenSSL reads records from the input spans and writes them to `salida_`.
struct FlujoTls::Bio {
    static FlujoTls& de(BIO* b) { return *static_cast<FlujoTls*>(BIO_get_data(b)); }

    static int escribir(BIO* b, const char* datos, size_t n, size_t* escritos) {
        BIO_clear_retry_flags(b);
        auto& f = de(b);
        // As bytes of the vector's own type, so that it is one memcpy.
        auto b8 = reinterpret_cast<const uint8_t*>(datos);
        f.salida_.insert(f.salida_.end(), b8, b8 + n);
        *escritos = n;
        return 1;
    }

    static int leer(BIO* b, char* destino, size_t n, size_t* leidos) {
        BIO_clear_retry_flags(b);
        auto& f = de(b);
        size_t hecho = 0;
        auto tomar = [&](std::span<const uint8_t> origen, size_t& usado) {
            size_t k = std::min(n - hecho, origen.size() - usado);
            if (k == 0) return;
            std::memcpy(destino + hecho, origen.data() + usado, k);
            usado += k;
            hecho += k;
        };
        tomar(f.resto_, f.resto_leido_);
        tomar(f.fuente_, f.fuente_leida_);
        *leidos = hecho;
        if (hecho == 0) {
            BIO_set_retry_read(b);
            return 0;
        }
        return 1;
    }

    static long control(BIO* b, int orden, long, void*) {
        switch (orden) {
            case BIO_CTRL_FLUSH:
                return 1;
            case BIO_CTRL_PENDING: {
                auto& f = de(b);
                return long(f.resto_.size() - f.resto_leido_ + f.fuente_.size() - f.fuente_leida_);
            }
            default:
                return 0;
        }
    }

    static BIO_METHOD* metodo() {
        static BIO_METHOD* m = [] {
            BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "brinvel-flujo-tls");
            if (!m || !BIO_meth_set_write_ex(m, &escribir) || !BIO_meth_set_read_ex(m, &leer) ||
                !BIO_meth_set_ctrl(m, &control) || !BIO_meth_set_create(m, [](BIO* b) {
                    BIO_set_init(b, 1);
                    return 1;
                }))
                throw std::bad_alloc();
            return m;
        }();
        return m;
    }
};

FlujoTls::FlujoTls(asio::ip::tcp::socket socket, ssl_ctx_st* contexto) : socket_(std::move(socket)) {
    ssl_ = SSL_new(contexto);
    BIO* b = ssl_ ? BIO_new(Bio::metodo()) : nullptr;
    if (!b) {
        SSL_free(ssl_);
        throw std::bad_alloc();
    }
    BIO_set_data(b, this);
    SSL_set_bio(ssl_, b, b);  // the same BIO both ways: SSL takes its one reference
    // Renegotiation (TLS 1.2) would make a write wait on a read.
    SSL_set_options(ssl_, SSL_OP_NO_RENEGOTIATION);
}

FlujoTls::~FlujoTls() {
    SSL_free(ssl_);
    if (total_) *total_ -= contado_;
}

void FlujoTls::contar() {
    const size_t ahora = salida_.capacity() + enviando_.capacity();
    if (total_) *total_ += ahora - contado_;  // modular: a decrease subtracts
    contado_ = ahora;
}

void FlujoTls::cerrar() {
    error_code e;
    socket_.close(e);
}

void FlujoTls::soltar_memoria() {
    // Fresh vectors: assigning `{}` would keep the room.
    if (salida_.empty()) salida_ = std::vector<uint8_t>();
    enviando_ = std::vector<uint8_t>();
    if (resto_leido_ == resto_.size()) {
        resto_ = std::vector<uint8_t>();
        resto_leido_ = 0;
    }
    contar();
}

void FlujoTls::guardar_resto() {
    resto_.erase(resto_.begin(), resto_.begin() + static_cast<std::ptrdiff_t>(resto_leido_));
    resto_leido_ = 0;
    resto_.insert(resto_.end(), fuente_.begin() + static_cast<std::ptrdiff_t>(fuente_leida_), fuente_.end());
    fuente_ = {};
    fuente_leida_ = 0;
}

bool FlujoTls::leer_ahora(Resultado<void>& fallo) {
    auto& b = lectura_del_hilo();
    error_code e;
    size_t n = socket_.read_some(asio::buffer(b.data(), lectura_maxima_), e);
    if (e == asio::error::would_block || e == asio::error::try_again) return false;
    if (e == asio::error::eof) {
        fallo = Error("el otro lado cerró la conexión");
        return false;
    }
    if (e) {
        fallo = Error(e.message());
        return false;
    }
    fuente_ = std::span<const uint8_t>(b.data(), n);
    fuente_leida_ = 0;
    return true;
}

awaitable<Resultado<void>> FlujoTls::esperar_lectura() {
    auto [e] = co_await socket_.async_wait(asio::ip::tcp::socket::wait_read, USAR);
    if (e) co_return Error(e.message());
    co_return Resultado<void>();
}

awaitable<Resultado<void>> FlujoTls::enviar_salida() {
    while (!salida_.empty()) {
        enviando_.swap(salida_);
        salida_.clear();
        contar();
        auto [e, n] = co_await asio::async_write(socket_, asio::buffer(enviando_), USAR);
        (void)n;
        if (enviando_.capacity() > SALIDA_RETENIDA)
            enviando_ = std::vector<uint8_t>();
        else
            enviando_.clear();
        contar();
        if (e) co_return Error(e.message());
    }
    co_return Resultado<void>();
}

awaitable<Resultado<void>> FlujoTls::saludar(Lado lado) {
    error_code e;
    socket_.non_blocking(true, e);
    if (e) co_return Error(e.message());
    if (lado == Lado::servidor)
        SSL_set_accept_state(ssl_);
    else
        SSL_set_connect_state(ssl_);
    for (;;) {
        ERR_clear_error();
        int r = SSL_do_handshake(ssl_);
        guardar_resto();
        int codigo = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, r);
        std::string motivo;
        if (codigo != SSL_ERROR_NONE && codigo != SSL_ERROR_WANT_READ) motivo = texto_openssl(ssl_, codigo);
        ERR_clear_error();
        // A failed handshake still sends its alert.
        auto enviado = co_await enviar_salida();
        if (!motivo.empty()) co_return Error(motivo);
        if (!enviado) co_return enviado.error();
        if (r == 1) co_return Resultado<void>();
        Resultado<void> fallo;
        while (!leer_ahora(fallo)) {
            if (!fallo) co_return fallo.error();
            if (auto w = co_await esperar_lectura(); !w) co_return w.error();
        }
    }
}

Resultado<void> FlujoTls::descifrar(boost::beast::flat_buffer& destino, size_t& total) {
    for (;;) {
        auto espacio = destino.prepare(TROZO_CLARO);
        size_t n = 0;
        ERR_clear_error();
        if (SSL_read_ex(ssl_, espacio.data(), espacio.size(), &n) == 1) {
            destino.commit(n);
            total += n;
            continue;
        }
        int codigo = SSL_get_error(ssl_, 0);
        if (codigo == SSL_ERROR_WANT_READ) return {};
        auto texto = texto_openssl(ssl_, codigo);
        ERR_clear_error();
        return Error(texto);
    }
}

awaitable<Resultado<size_t>> FlujoTls::leer(boost::beast::flat_buffer& destino) {
    size_t total = 0;
    if (auto r = descifrar(destino, total); !r) co_return r.error();
    bool esperado = false;
    while (total == 0) {
        // Whoever else is ready runs first, as after any wait: a peer that
        // keeps the socket full must not hold the thread.
        if (!esperado) co_await asio::post(socket_.get_executor(), asio::use_awaitable);
        esperado = false;
        Resultado<void> fallo;
        if (!leer_ahora(fallo)) {
            if (!fallo) co_return fallo.error();
            if (auto w = co_await esperar_lectura(); !w) co_return w.error();
            esperado = true;
            continue;
        }
        auto r = descifrar(destino, total);
        guardar_resto();
        if (!r) co_return r.error();
    }
    co_return total;
}

awaitable<Resultado<void>> FlujoTls::escribir(std::span<const uint8_t> datos) {
    do {
        auto trozo = datos.first(std::min(datos.size(), ESCRITURA_MAXIMA));
        datos = datos.subspan(trozo.size());
        if (!trozo.empty()) {
            size_t n = 0;
            ERR_clear_error();
            if (SSL_write_ex(ssl_, trozo.data(), trozo.size(), &n) != 1) {
                auto texto = texto_openssl(ssl_, SSL_get_error(ssl_, 0));
                ERR_clear_error();
                co_return Error(texto);
            }
        }
        if (auto r = co_await enviar_salida(); !r) co_return r;
    } while (!datos.empty());
    co_return Resultado<void>();
}

}  // namespace brinvel
