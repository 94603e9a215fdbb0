// The endpoint on this machine: stream throughput direct and through the
// relay (also while forged control messages flood the receiver), voice
// datagrams, connection set-up time, and the same transfer over plain TCP+TLS
// as the baseline. The relay rows run against the relay in this process and,
// beside them, against the brinvel-relevo executable (its own process, as
// deployed: the in-process one shares this one's threads and caches); there
// the relay's CPU is its own column. Stream figures give the whole process's CPU per MB
// (getrusage), both ends together.
#include "apoyo_red.hpp"
#include "asincronia/runtime.hpp"
#include "dobles/relevo_memoria.hpp"
#include "nodo/nodo_quic.hpp"
#include "rutas/disco.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <sodium.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace brinvel;
using namespace brinvel::nodo;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;

using namespace brinvel::banco;
constexpr size_t TRANSFERENCIA = 64 << 20;
constexpr size_t TROZO = 256 << 10;

struct Pareja : banco::Pareja {
    std::shared_ptr<RelevoEnMemoria> relevo = RelevoEnMemoria::crear();
};

std::shared_ptr<Nodo> nodo(RelevoEnMemoria& relevo, bool solo_relevo, uint16_t puerto_udp = 0) {
    auto s = secreto_nuevo();
    OpcionesNodo o;
    o.solo_relevo = solo_relevo;
    o.puerto_udp = puerto_udp;
    o.mapear_puertos = false;  // stays on this machine
    auto n = crear_nodo_quic(rt().ejecutor(), s, {ALPN}, relevo.canal(rt().ejecutor(), llave_de_secreto(s)),
                             DireccionRelevo{"https://relevo.local", 7842, 0}, o);
    if (!n) std::abort();
    return *n;
}

enum class Via { directa, relevo_memoria, relevo_servidor, relevo_ejecutable };

banco::Pareja& pareja(Via via) {
    if (via == Via::relevo_servidor) return pareja_con_servidor(false);
    if (via == Via::relevo_ejecutable) return pareja_con_servidor(false, true);
    static Pareja por_memoria, directo;
    bool directa = via == Via::directa;
    Pareja& p = directa ? directo : por_memoria;
    if (!p.a) {
        p.a = nodo(*p.relevo, !directa);
        p.b = nodo(*p.relevo, !directa);
        unir(p, directa);
    }
    return p;
}

// With `relevo`, the relay's own process CPU is counted beside this one's.
void medir_flujo(benchmark::State& state, Conexion& de, Conexion& a, pid_t relevo = -1) {
    std::vector<uint8_t> datos(TRANSFERENCIA, 0x5a);
    double cpu0 = cpu_proceso_ms(), cambios0 = cambios_contexto();
    const double relevo0 = relevo > 0 ? cpu_de_proceso_ms(relevo) : 0;
    for (auto _ : state)
        if (!correr(rt().ejecutor(), flujo_crudo(de, a, datos, TROZO))) state.SkipWithError("transferencia fallida");
    double mb = double(state.iterations()) * double(TRANSFERENCIA) / (1 << 20);
    state.counters["cpu_ms_por_MB"] = (cpu_proceso_ms() - cpu0) / mb;
    if (relevo > 0) state.counters["relevo_cpu_ms_por_MB"] = (cpu_de_proceso_ms(relevo) - relevo0) / mb;
    state.counters["cambios_ctx_por_MB"] = (cambios_contexto() - cambios0) / mb;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TRANSFERENCIA));
}

void flujo(benchmark::State& state, Via via) {
    auto& p = pareja(via);
    medir_flujo(state, *p.ca, *p.cb, via == Via::relevo_ejecutable ? servidor_ejecutable().pid : -1);
}

// The in-memory relay is a test double: its figure measures the double, not
// a product path, so it is not among the stream figures.
void BM_FlujoDirecto(benchmark::State& state) { flujo(state, Via::directa); }
void BM_FlujoPorRelevo(benchmark::State& state) { flujo(state, Via::relevo_servidor); }
void BM_FlujoPorRelevoEjecutable(benchmark::State& state) { flujo(state, Via::relevo_ejecutable); }
BENCHMARK(BM_FlujoDirecto)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FlujoPorRelevo)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_FlujoPorRelevoEjecutable)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// A direct transfer while another relay client and a UDP sender flood the
// receiver with forged control messages from fresh keys (20,000 a second,
// half each way), as an attacker who knows only the receiver's key would.
void BM_FlujoDirectoBajoInundacionDisco(benchmark::State& state) {
    static Pareja p;
    static uint16_t puerto_b = 0;
    if (!p.a) {
        {
            asio::io_context io;
            asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
            puerto_b = s.local_endpoint().port();
        }
        p.a = nodo(*p.relevo, false);
        p.b = nodo(*p.relevo, false, puerto_b);
        unir(p, true);
    }
    auto atacante = secreto_nuevo();
    auto canal = p.relevo->canal(rt().ejecutor(), llave_de_secreto(atacante));
    canal->iniciar();
    std::atomic<bool> parar{false};
    std::atomic<uint64_t> enviados{0};
    std::thread inundar([&] {
        asio::io_context io;
        asio::ip::udp::socket u(io, asio::ip::udp::endpoint(asio::ip::udp::v4(), 0));
        asio::ip::udp::endpoint victima(asio::ip::address_v4::loopback(), puerto_b);
        std::vector<uint8_t> f(MAGIA_DISCO.begin(), MAGIA_DISCO.end());
        f.resize(f.size() + 32 + 24 + 16 + 13);
        while (!parar) {
            auto t = Reloj::now();
            for (int i = 0; i < 100; ++i) {
                randombytes_buf(f.data() + MAGIA_DISCO.size(), f.size() - MAGIA_DISCO.size());
                boost::system::error_code ec;
                u.send_to(asio::buffer(f), victima, 0, ec);
                randombytes_buf(f.data() + MAGIA_DISCO.size(), f.size() - MAGIA_DISCO.size());
                canal->enviar(p.b->llave_publica(), f);
                enviados += 2;
            }
            std::this_thread::sleep_until(t + 10ms);
        }
    });
    auto t0 = Reloj::now();
    medir_flujo(state, *p.ca, *p.cb);
    double s = std::chrono::duration<double>(Reloj::now() - t0).count();
    parar = true;
    inundar.join();
    canal->detener();
    state.counters["falsos_por_s"] = double(enviados) / s;
}
BENCHMARK(BM_FlujoDirectoBajoInundacionDisco)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Voice datagrams (321 bytes) for one second, `por_lote` at a time `espera`
// apart: how many were taken and how many arrived.
std::pair<size_t, size_t> voz_durante_un_segundo(int por_lote, std::chrono::milliseconds espera) {
    auto& p = pareja(Via::directa);
    return correr(rt().ejecutor(), [&]() -> asio::awaitable<std::pair<size_t, size_t>> {
        std::vector<uint8_t> voz(321, 0xff);
        voz[0] = 1;
        size_t enviados = 0, recibidos = 0;
        auto enviar = [&]() -> asio::awaitable<void> {
            auto hasta = Reloj::now() + 1s;
            while (Reloj::now() < hasta) {
                for (int i = 0; i < por_lote; ++i)
                    if (p.ca->enviar_datagrama(voz)) ++enviados;
                co_await dormir(espera);
            }
            co_await dormir(100ms);
        };
        auto bucle = [&]() -> asio::awaitable<void> {
            for (;;)
                if (co_await p.cb->recibir_datagrama()) ++recibidos;
        };
        auto recibir = [&]() -> asio::awaitable<void> { co_await (bucle() || dormir(1100ms)); };
        co_await (enviar() && recibir());
        co_return std::make_pair(enviados, recibidos);
    }());
}

// Flat out: what is not taken at once (too many on their way) or is lost to
// congestion is dropped; then at a voice stream's 50 a second.
void BM_DatagramasDirectos(benchmark::State& state) {
    for (auto _ : state) {
        auto [enviados, recibidos] = voz_durante_un_segundo(32, 0ms);
        state.counters["enviados_por_s"] = double(enviados);
        state.counters["recibidos_por_s"] = double(recibidos);
        state.counters["perdidos_por_s"] = double(enviados - std::min(enviados, recibidos));
    }
}
BENCHMARK(BM_DatagramasDirectos)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DatagramasDeVoz50PorSegundo(benchmark::State& state) {
    for (auto _ : state) {
        auto [enviados, recibidos] = voz_durante_un_segundo(1, 20ms);
        state.counters["enviados"] = double(enviados);
        state.counters["recibidos"] = double(recibidos);
        state.counters["entregados_pct"] = enviados ? 100.0 * double(recibidos) / double(enviados) : 0;
    }
}
BENCHMARK(BM_DatagramasDeVoz50PorSegundo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// From the dial to an established connection (relay), and on to a confirmed direct path.
void establecer(benchmark::State& state, bool directa, bool con_servidor, bool ejecutable = false) {
    auto relevo = RelevoEnMemoria::crear();
    auto a = con_servidor ? nodo_con_servidor(!directa, ejecutable) : nodo(*relevo, !directa);
    auto b = con_servidor ? nodo_con_servidor(!directa, ejecutable) : nodo(*relevo, !directa);
    for (auto _ : state) {
        bool ok = correr(rt().ejecutor(), [&]() -> asio::awaitable<bool> {
            auto [x, y] = co_await conectar(*a, *b);
            if (!x || !y) co_return false;
            bool bien = !directa || co_await esperar_directo(*x);
            x->cerrar(0, "fin");
            co_return bien;
        }());
        if (!ok) state.SkipWithError("no se estableció");
    }
}
void BM_EstablecerPorRelevo(benchmark::State& state) { establecer(state, false, true); }
void BM_EstablecerPorRelevoEjecutable(benchmark::State& state) { establecer(state, false, true, true); }
void BM_EstablecerHastaDirecto(benchmark::State& state) { establecer(state, true, true); }
void BM_EstablecerPorRelevoEnMemoria(benchmark::State& state) { establecer(state, false, false); }
BENCHMARK(BM_EstablecerPorRelevo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_EstablecerPorRelevoEjecutable)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_EstablecerHastaDirecto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_EstablecerPorRelevoEnMemoria)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// ---------------------------------------------------------------- TCP + TLS baseline

// A throwaway self-signed certificate for the baseline's server.
void certificado_propio(asio::ssl::context& ctx) {
    EVP_PKEY* k = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509* c = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(c), 1);
    X509_gmtime_adj(X509_getm_notBefore(c), 0);
    X509_gmtime_adj(X509_getm_notAfter(c), 3600);
    X509_set_pubkey(c, k);
    X509_NAME* n = X509_get_subject_name(c);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    X509_set_issuer_name(c, n);
    X509_sign(c, k, EVP_sha256());
    SSL_CTX_use_certificate(ctx.native_handle(), c);
    SSL_CTX_use_PrivateKey(ctx.native_handle(), k);
    X509_free(c);
    EVP_PKEY_free(k);
}

void BM_TcpTlsBase(benchmark::State& state) {
    using tcp = asio::ip::tcp;
    asio::ssl::context sctx(asio::ssl::context::tls_server), cctx(asio::ssl::context::tls_client);
    certificado_propio(sctx);
    SSL_CTX_set_min_proto_version(sctx.native_handle(), TLS1_3_VERSION);
    cctx.set_verify_mode(asio::ssl::verify_none);  // a throwaway local pair: only the cipher's cost matters
    auto ex = rt().ejecutor();
    tcp::acceptor acc(ex, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    auto puerto = acc.local_endpoint().port();
    asio::ssl::stream<tcp::socket> srv(ex, sctx), cli(ex, cctx);
    bool ok = correr(ex, [&]() -> asio::awaitable<bool> {
        auto servidor = [&]() -> asio::awaitable<void> {
            co_await acc.async_accept(srv.next_layer(), asio::use_awaitable);
            co_await srv.async_handshake(asio::ssl::stream_base::server, asio::use_awaitable);
        };
        auto cliente = [&]() -> asio::awaitable<void> {
            tcp::endpoint destino(asio::ip::address_v4::loopback(), puerto);
            co_await cli.next_layer().async_connect(destino, asio::use_awaitable);
            co_await cli.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
        };
        co_await (servidor() && cliente());
        co_return true;
    }());
    if (!ok) return state.SkipWithError("sin TLS");
    std::vector<uint8_t> datos(TRANSFERENCIA, 0x5a), buf(TRANSFERENCIA);
    double cpu0 = cpu_proceso_ms(), cambios0 = cambios_contexto();
    for (auto _ : state) {
        correr(ex, [&]() -> asio::awaitable<void> {
            auto escribir = [&]() -> asio::awaitable<void> {
                for (size_t off = 0; off < datos.size(); off += TROZO)
                    co_await asio::async_write(cli, asio::buffer(datos.data() + off, TROZO), asio::use_awaitable);
            };
            auto leer = [&]() -> asio::awaitable<void> {
                co_await asio::async_read(srv, asio::buffer(buf), asio::use_awaitable);
            };
            co_await (escribir() && leer());
        }());
    }
    double mb = double(state.iterations()) * double(TRANSFERENCIA) / (1 << 20);
    state.counters["cpu_ms_por_MB"] = (cpu_proceso_ms() - cpu0) / mb;
    state.counters["cambios_ctx_por_MB"] = (cambios_contexto() - cambios0) / mb;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TRANSFERENCIA));
}
BENCHMARK(BM_TcpTlsBase)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace
