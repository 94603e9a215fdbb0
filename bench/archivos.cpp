// One 1 GiB file from the page cache to a temporary received folder, through
// the whole send and receive path (disk included), direct and through the
// relay server on loopback; with the raw stream figure beside it.
#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "nodo/nodo.hpp"
#include "red/archivos.hpp"
#include "servidor_relevo.hpp"

#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>

#include <sodium.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace brinvel;
using namespace brinvel::nodo;
using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
namespace asio = boost::asio;
namespace fs = std::filesystem;

const std::string ALPN = "dalvaro/brinvel/1";
constexpr size_t TAMANO = size_t{1} << 30;

template <class T>
T correr(asio::any_io_executor ex, asio::awaitable<T> a) {
    auto f = asio::co_spawn(ex, std::move(a), asio::use_future);
    if (f.wait_for(600s) != std::future_status::ready) std::abort();
    return f.get();
}

asio::awaitable<void> dormir(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

Secreto secreto_nuevo() {
    if (sodium_init() < 0) std::abort();
    Secreto s;
    randombytes_buf(s.data(), s.size());
    return s;
}

Runtime& rt() {
    static Runtime r(4);
    return r;
}

// A private HOME (the received folder lives below it) and the 1 GiB file.
struct Carpetas {
    fs::path raiz;
    fs::path origen;
    Carpetas() {
        char plantilla[] = "/tmp/brinvel-bench-archivos-XXXXXX";
        if (!mkdtemp(plantilla)) std::abort();
        raiz = plantilla;
        ::setenv("HOME", (raiz / "casa").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (raiz / "config").c_str(), 1);
        origen = raiz / "origen.bin";
        std::ofstream f(origen, std::ios::binary);
        std::vector<char> trozo(1 << 20);
        for (size_t i = 0; i < trozo.size(); ++i) trozo[i] = static_cast<char>(i * 131 + (i >> 9));
        for (size_t n = 0; n < TAMANO; n += trozo.size()) f.write(trozo.data(), static_cast<std::streamsize>(trozo.size()));
    }
    ~Carpetas() { fs::remove_all(raiz); }
};

Carpetas& carpetas() {
    static Carpetas c;
    return c;
}

struct Servidor {
    fs::path certs;
    std::unique_ptr<ServidorRelevo> s;
    DireccionRelevo dir;
    Servidor() {
        char plantilla[] = "/tmp/brinvel-bench-XXXXXX";
        if (!mkdtemp(plantilla)) std::abort();
        certs = plantilla;
        std::string orden = std::string("bash '") + BRINVEL_GUION_CERTIFICADO + "' '" + certs.string() + "'";
        if (std::system(orden.c_str()) != 0) std::abort();
        OpcionesRelevo o;
        o.escuchar = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
        o.certificado = (certs / "servidor.pem").string();
        o.llave = (certs / "servidor.key").string();
        o.puerto_stun = 0;
        o.puerto_stun2 = 0;
        o.registrar = false;
        auto r = ServidorRelevo::crear(o);
        if (!r) std::abort();
        s = std::move(*r);
        s->iniciar();
        dir = DireccionRelevo{"https://127.0.0.1:" + std::to_string(s->puerto()), s->puerto_stun(), s->puerto_stun2()};
    }
    ~Servidor() {
        s->detener();
        fs::remove_all(certs);
    }
};

Servidor& servidor() {
    static Servidor s;
    return s;
}

std::shared_ptr<Nodo> nodo(bool solo_relevo) {
    OpcionesNodo o;
    o.solo_relevo = solo_relevo;
    o.ca_extra = (servidor().certs / "ca.pem").string();
    auto n = Nodo::crear(rt().ejecutor(), secreto_nuevo(), {ALPN}, servidor().dir, o);
    if (!n) std::abort();
    correr(rt().ejecutor(), (*n)->esperar_en_linea());
    return *n;
}

struct Pareja {
    std::shared_ptr<Nodo> a, b;
    std::shared_ptr<Conexion> ca, cb;
};

Pareja& pareja(bool directa) {
    static Pareja directo, relevo;
    Pareja& p = directa ? directo : relevo;
    if (p.a) return p;
    p.a = nodo(!directa);
    p.b = nodo(!directa);
    auto conectar = [&]() -> asio::awaitable<void> {
        auto lado_b = [&]() -> asio::awaitable<std::shared_ptr<Conexion>> {
            auto i = co_await p.b->aceptar();
            auto c = co_await i->establecer();
            co_return c ? *c : nullptr;
        };
        auto lado_a = [&]() -> asio::awaitable<std::shared_ptr<Conexion>> {
            DireccionNodo d{p.b->llave_publica(), std::nullopt};
            auto c = co_await p.a->marcar(d, ALPN);
            co_return c ? *c : nullptr;
        };
        std::tie(p.ca, p.cb) = co_await (lado_a() && lado_b());
        if (!p.ca || !p.cb) std::abort();
        if (directa) {
            for (int i = 0; i < 1000; ++i) {
                auto c = p.ca->caminos();
                if (c.elegido && c.elegido->directo) co_return;
                co_await dormir(10ms);
            }
            std::abort();
        }
    };
    correr(rt().ejecutor(), conectar());
    return p;
}

double cpu_segundos() {
    rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void transferir(benchmark::State& state, bool directa) {
    auto& c = carpetas();
    auto& p = pareja(directa);
    Compartido tecnico{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    Compartido ayudado{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    double cpu = 0;
    for (auto _ : state) {
        double cpu_antes = cpu_segundos();
        bool ok = correr(rt().ejecutor(), [&]() -> asio::awaitable<bool> {
            auto ex = co_await asio::this_coro::executor;
            TareaPropia aceptar(lanzar(ex, aceptar_archivos(p.cb, true, ayudado)));
            co_await enviar_archivo(p.ca, c.origen, tecnico);
            for (;;) {
                auto listo = con_estado(ayudado, [](Estado& e) {
                    return !e.transferencias.empty() && e.transferencias.back().terminado;
                });
                if (listo) break;
                co_await dormir(1ms);
            }
            co_return con_estado(ayudado, [](Estado& e) { return !e.transferencias.back().error; }) &&
                con_estado(tecnico, [](Estado& e) { return !e.transferencias.back().error; });
        }());
        cpu += cpu_segundos() - cpu_antes;
        state.PauseTiming();
        fs::remove_all(c.raiz / "casa");
        state.ResumeTiming();
        if (!ok) state.SkipWithError("transferencia fallida");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TAMANO));
    state.counters["cpu_s_por_GB_ambos_lados"] = cpu / double(state.iterations()) / (double(TAMANO) / 1e9);
}

void BM_ArchivoDirecto(benchmark::State& state) { transferir(state, true); }
void BM_ArchivoPorRelevo(benchmark::State& state) { transferir(state, false); }
BENCHMARK(BM_ArchivoDirecto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ArchivoPorRelevo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
