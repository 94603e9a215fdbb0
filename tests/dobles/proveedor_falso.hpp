// A scriptable HTTPS server on 127.0.0.1 standing in for a language-model
// provider: each request gets the answer the test's function gives (status,
// headers, body, a delay, a held connection, or a body cut short), and every
// request is recorded. Its certificate comes from servidores/certificado.sh,
// trusted as the process's extra CA by `certificados_de_prueba` unless the
// test brings its own.
#pragma once

#include "tls/confianza.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace prueba {

// Makes (once per process) a CA and a 127.0.0.1 certificate and trusts the CA.
inline const std::filesystem::path& certificados_de_prueba() {
    static const std::filesystem::path carpeta = [] {
        std::string p = (std::filesystem::temp_directory_path() / "brinvel-certificados-XXXXXX").string();
        std::filesystem::path c = ::mkdtemp(p.data());
        std::string orden = "bash '" BRINVEL_FUENTES "/servidores/certificado.sh' '" + c.string() + "' >/dev/null 2>&1";
        if (std::system(orden.c_str()) != 0) std::abort();
        brinvel::fijar_ca_extra_http((c / "ca.pem").string());
        return c;
    }();
    return carpeta;
}

struct RespuestaFalsa {
    unsigned estado = 200;
    std::string cuerpo;
    std::vector<std::pair<std::string, std::string>> cabeceras;
    std::chrono::milliseconds demora{0};
    bool retener = false;  // never answer; note when the client closes
    bool cortar = false;   // announce more body than is sent, then close
};

inline RespuestaFalsa falsa(unsigned estado, std::string cuerpo) {
    RespuestaFalsa r;
    r.estado = estado;
    r.cuerpo = std::move(cuerpo);
    return r;
}

class ProveedorFalso {
public:
    using Peticion = boost::beast::http::request<boost::beast::http::string_body>;
    using Responder = std::function<RespuestaFalsa(const Peticion&)>;

    // `certificados`: a folder certificado.sh made, whose CA the client
    // already trusts; by default the process's own.
    explicit ProveedorFalso(Responder r, const std::filesystem::path& certificados = {})
        : responder_(std::move(r)), tls_(boost::asio::ssl::context::tls_server) {
        const std::filesystem::path& c = certificados.empty() ? certificados_de_prueba() : certificados;
        tls_.use_certificate_chain_file((c / "servidor.pem").string());
        tls_.use_private_key_file((c / "servidor.key").string(), boost::asio::ssl::context::pem);
        aceptor_.open(boost::asio::ip::tcp::v4());
        aceptor_.bind({boost::asio::ip::make_address("127.0.0.1"), 0});
        aceptor_.listen();
        hilo_ = std::thread([this] { aceptar(); });
    }
    ~ProveedorFalso() {
        parando_ = true;
        boost::system::error_code e;
        boost::asio::ip::tcp::socket s(io_);
        s.connect(aceptor_.local_endpoint(), e);  // wakes the blocking accept
        hilo_.join();
        std::vector<std::thread> conexiones;
        {
            std::lock_guard l(m_);
            conexiones.swap(conexiones_);
        }
        for (auto& h : conexiones) h.join();
    }
    ProveedorFalso(const ProveedorFalso&) = delete;
    ProveedorFalso& operator=(const ProveedorFalso&) = delete;

    std::string base() const { return "https://127.0.0.1:" + std::to_string(aceptor_.local_endpoint().port()); }

    std::vector<Peticion> peticiones() {
        std::lock_guard l(m_);
        return peticiones_;
    }
    bool esperar(size_t n, std::chrono::milliseconds limite = std::chrono::seconds(30)) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, limite, [&] { return peticiones_.size() >= n; });
    }
    // Waits until the client closed a held connection.
    bool esperar_cierre(std::chrono::milliseconds limite) {
        std::unique_lock l(m_);
        return cv_.wait_for(l, limite, [&] { return cierres_ > 0; });
    }

private:
    using Flujo = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

    void aceptar() {
        for (;;) {
            boost::asio::ip::tcp::socket s(io_);
            boost::system::error_code e;
            aceptor_.accept(s, e);
            if (parando_) return;
            if (e) continue;
            std::lock_guard l(m_);
            conexiones_.emplace_back([this, s = std::move(s)]() mutable { atender(std::move(s)); });
        }
    }

    // Waits up to `d` for the socket to become readable; true when it did.
    bool legible(int fd, std::chrono::milliseconds d) {
        const auto fin = std::chrono::steady_clock::now() + d;
        while (!parando_ && std::chrono::steady_clock::now() < fin) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }

    void atender(boost::asio::ip::tcp::socket s) {
        namespace http = boost::beast::http;
        boost::system::error_code e;
        Flujo flujo(std::move(s), tls_);
        flujo.handshake(boost::asio::ssl::stream_base::server, e);
        if (e) return;
        boost::beast::flat_buffer b;
        http::request_parser<http::string_body> lector;
        lector.body_limit(64u << 20);
        http::read(flujo, b, lector, e);
        if (e) return;
        Peticion req = lector.release();
        RespuestaFalsa r = responder_(req);
        {
            std::lock_guard l(m_);
            peticiones_.push_back(req);
        }
        cv_.notify_all();
        const int fd = flujo.next_layer().native_handle();
        if (r.retener) {
            while (!parando_)
                if (legible(fd, std::chrono::milliseconds(100))) {
                    {
                        std::lock_guard l(m_);
                        ++cierres_;
                    }
                    cv_.notify_all();
                    return;
                }
            return;
        }
        if (r.demora.count() > 0 && legible(fd, r.demora)) return;  // the client gave up first
        if (r.cortar) {
            std::string crudo = "HTTP/1.1 " + std::to_string(r.estado) +
                                " OK\r\nContent-Type: application/json\r\n"
                                "Content-Length: " +
                                std::to_string(r.cuerpo.size() + 1000) + "\r\nConnection: close\r\n\r\n" + r.cuerpo;
            boost::asio::write(flujo, boost::asio::buffer(crudo), e);
            flujo.next_layer().close(e);
            return;
        }
        http::response<http::string_body> res{static_cast<http::status>(r.estado), 11};
        for (const auto& [k, v] : r.cabeceras) res.set(k, v);
        if (res.find(http::field::content_type) == res.end()) res.set(http::field::content_type, "application/json");
        res.body() = r.cuerpo;
        res.keep_alive(false);
        res.prepare_payload();
        http::write(flujo, res, e);
        flujo.shutdown(e);
    }

    Responder responder_;
    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    boost::asio::ip::tcp::acceptor aceptor_{io_};
    std::thread hilo_;
    std::atomic<bool> parando_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Peticion> peticiones_;
    std::vector<std::thread> conexiones_;
    int cierres_ = 0;
};

}  // namespace prueba
