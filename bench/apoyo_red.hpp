// Shared by the endpoint benchmarks: one runtime, the relay server on
// loopback with a certificate made for the run (in this process, or the
// relay executable where the benchmark knows its path), endpoints on it, and
// dialling.
#pragma once

#include "asincronia/runtime.hpp"
#include "cpu_proceso.hpp"
#include "nodo/nodo.hpp"
#include "servidor_relevo.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <fcntl.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

namespace brinvel::banco {

using namespace brinvel::nodo;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;

inline const std::string ALPN = "dalvaro/brinvel/1";

template <class T>
inline T correr(asio::any_io_executor ex, asio::awaitable<T> a) {
    auto f = asio::co_spawn(ex, std::move(a), asio::use_future);
    if (f.wait_for(120s) != std::future_status::ready) std::abort();
    return f.get();
}

inline Secreto secreto_nuevo() {
    if (sodium_init() < 0) std::abort();
    Secreto s;
    randombytes_buf(s.data(), s.size());
    return s;
}

inline Runtime& rt() {
    // OpenSSL cleans up at exit in the reverse order of start-up: set up
    // before the runtime, it outlasts the endpoint threads that free the
    // relay clients' TLS objects as the runtime stops.
    static const bool ssl_listo = OPENSSL_init_ssl(0, nullptr) == 1;
    (void)ssl_listo;
    static Runtime r(4);
    return r;
}

// A new folder holding a CA and a server certificate made for this run.
inline std::filesystem::path carpeta_con_certificados() {
    char plantilla[] = "/tmp/brinvel-bench-XXXXXX";
    if (!mkdtemp(plantilla)) std::abort();
    std::string orden = std::string("bash '") + BRINVEL_GUION_CERTIFICADO + "' '" + plantilla + "'";
    if (std::system(orden.c_str()) != 0) std::abort();
    return plantilla;
}

// The relay server on loopback, with a certificate made for this run.
struct Servidor {
    std::filesystem::path certs = carpeta_con_certificados();
    std::unique_ptr<ServidorRelevo> s;
    DireccionRelevo dir;
    Servidor() {
        OpcionesRelevo o;
        o.escuchar = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
        o.certificado = (certs / "servidor.pem").string();
        o.llave = (certs / "servidor.key").string();
        o.puerto_stun = 0;
        o.puerto_stun2 = 0;
        o.registrar = false;
        o.aperturas_rafaga = 1e12;  // every client comes from 127.0.0.1
        auto r = ServidorRelevo::crear(o);
        if (!r) std::abort();
        s = std::move(*r);
        s->iniciar();
        dir = DireccionRelevo{"https://127.0.0.1:" + std::to_string(s->puerto()), s->puerto_stun(), s->puerto_stun2()};
    }
    ~Servidor() {
        s->detener();
        std::filesystem::remove_all(certs);
    }
};

inline Servidor& servidor() {
    static Servidor s;
    return s;
}

#ifdef BRINVEL_RELEVO_EXE
// The relay as it is deployed: the brinvel-relevo executable, in its own
// process, on loopback with a certificate made for this run; its ports read
// from the line it logs once listening.
struct ServidorEjecutable {
    static constexpr auto PLAZO_ARRANQUE = 30s;
    std::filesystem::path certs = carpeta_con_certificados();
    pid_t pid = -1;
    DireccionRelevo dir;
    ServidorEjecutable() {
        const std::string registro = (certs / "relevo.log").string(), pem = (certs / "servidor.pem").string(),
                          llave = (certs / "servidor.key").string();
        pid = ::fork();
        if (pid < 0) std::abort();
        if (pid == 0) {
            const int fd = ::open(registro.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) ::_exit(127);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execl(BRINVEL_RELEVO_EXE, BRINVEL_RELEVO_EXE, "--certificado", pem.c_str(), "--llave", llave.c_str(),
                    "--escuchar", "127.0.0.1:0", "--stun", "0", "--stun2", "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const std::regex linea(R"(escuchando en 127\.0\.0\.1:(\d+), STUN en UDP (\d+) y (\d+))");
        const auto fin = std::chrono::steady_clock::now() + PLAZO_ARRANQUE;
        while (std::chrono::steady_clock::now() < fin) {
            std::ifstream f(registro);
            std::stringstream texto;
            texto << f.rdbuf();
            const std::string t = texto.str();
            std::smatch m;
            if (std::regex_search(t, m, linea)) {
                dir = DireccionRelevo{"https://127.0.0.1:" + m[1].str(), static_cast<uint16_t>(std::stoi(m[2].str())),
                                      static_cast<uint16_t>(std::stoi(m[3].str()))};
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        std::abort();
    }
    ~ServidorEjecutable() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        std::filesystem::remove_all(certs);
    }
};

inline ServidorEjecutable& servidor_ejecutable() {
    static ServidorEjecutable s;
    return s;
}
#endif

// An endpoint on the in-process relay, or with `ejecutable` on the relay
// executable.
inline std::shared_ptr<Nodo> nodo_con_servidor(bool solo_relevo, bool ejecutable = false) {
    OpcionesNodo o;
    o.solo_relevo = solo_relevo;
    std::filesystem::path certs = servidor().certs;
    DireccionRelevo dir = servidor().dir;
#ifdef BRINVEL_RELEVO_EXE
    if (ejecutable) {
        certs = servidor_ejecutable().certs;
        dir = servidor_ejecutable().dir;
    }
#else
    if (ejecutable) std::abort();
#endif
    o.ca_extra = (certs / "ca.pem").string();
    auto n = Nodo::crear(rt().ejecutor(), secreto_nuevo(), {ALPN}, dir, o);
    if (!n) std::abort();
    correr(rt().ejecutor(), (*n)->esperar_en_linea());
    return *n;
}

inline asio::awaitable<std::pair<std::shared_ptr<Conexion>, std::shared_ptr<Conexion>>> conectar(Nodo& a, Nodo& b) {
    auto lado_b = [&]() -> asio::awaitable<std::shared_ptr<Conexion>> {
        auto i = co_await b.aceptar();
        auto c = co_await i->establecer();
        co_return c ? *c : nullptr;
    };
    auto lado_a = [&]() -> asio::awaitable<std::shared_ptr<Conexion>> {
        DireccionNodo d{b.llave_publica(), std::nullopt};
        auto c = co_await a.marcar(d, ALPN);
        co_return c ? *c : nullptr;
    };
    auto [x, y] = co_await (lado_a() && lado_b());
    co_return std::make_pair(x, y);
}

inline asio::awaitable<void> dormir(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

inline asio::awaitable<bool> esperar_directo(Conexion& c) {
    for (int i = 0; i < 400; ++i) {
        auto cam = c.caminos();
        if (cam.elegido && cam.elegido->directo) co_return true;
        co_await dormir(10ms);
    }
    co_return false;
}

// Two endpoints and the connection from `a` to `b`.
struct Pareja {
    std::shared_ptr<Nodo> a, b;
    std::shared_ptr<Conexion> ca, cb;
};

// Dials from `p.a` to `p.b`; with `directa`, also waits for the direct path.
inline void unir(Pareja& p, bool directa) {
    std::tie(p.ca, p.cb) = correr(rt().ejecutor(), conectar(*p.a, *p.b));
    if (!p.ca || !p.cb) std::abort();
    if (directa && !correr(rt().ejecutor(), esperar_directo(*p.ca))) std::abort();
}

// Endpoints on the relay server (the executable with `ejecutable`),
// connected once per process, server and path kind.
inline Pareja& pareja_con_servidor(bool directa, bool ejecutable = false) {
    static Pareja directo, relevo, directo_ejecutable, relevo_ejecutable;
    Pareja& p = ejecutable ? (directa ? directo_ejecutable : relevo_ejecutable) : (directa ? directo : relevo);
    if (!p.a) {
        p.a = nodo_con_servidor(!directa, ejecutable);
        p.b = nodo_con_servidor(!directa, ejecutable);
        unir(p, directa);
    }
    return p;
}

// Process CPU time (user + system), all threads.
inline double cpu_proceso_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// Context switches of the whole process (threads parking and waking).
inline double cambios_contexto() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_nvcsw + u.ru_nivcsw);
}

// One stream carrying `datos` from one side to the other, `trozo` bytes per
// write and per read: the endpoint alone, the figure file paths compare with.
inline asio::awaitable<bool> flujo_crudo(Conexion& de, Conexion& a, const std::vector<uint8_t>& datos, size_t trozo) {
    auto enviar = [&]() -> asio::awaitable<bool> {
        auto e = co_await de.abrir_uni();
        if (!e) co_return false;
        for (size_t off = 0; off < datos.size(); off += trozo) {
            std::span<const uint8_t> s(datos.data() + off, std::min(trozo, datos.size() - off));
            if (!co_await (*e)->escribir_todo(s)) co_return false;
        }
        co_return static_cast<bool>(co_await (*e)->terminar());
    };
    auto recibir = [&]() -> asio::awaitable<size_t> {
        auto r = co_await a.aceptar_uni();
        if (!r) co_return 0;
        std::vector<uint8_t> buf(trozo);
        size_t total = 0;
        for (;;) {
            auto n = co_await (*r)->leer_algo(buf);
            if (!n || *n == 0) break;
            total += *n;
        }
        co_return total;
    };
    auto [ok, n] = co_await (enviar() && recibir());
    co_return (ok && n == datos.size());
}

}  // namespace brinvel::banco
