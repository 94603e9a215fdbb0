// Directory server throughput on loopback: lookups and registrations per
// second with concurrent clients, and their p50/p99 latency.
#include "directorio/cliente.hpp"
#include "servidor.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>

using namespace brinvel;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Reloj = std::chrono::steady_clock;

namespace {

struct Entorno {
    fs::path carpeta;
    std::unique_ptr<directorio::ServidorDirectorio> servidor;
    std::vector<std::string> codigos;  // registered

    Entorno() {
        std::string p = (fs::temp_directory_path() / "bench-directorio-XXXXXX").string();
        carpeta = ::mkdtemp(p.data());
        std::string orden = "bash '" BRINVEL_FUENTES "/servidores/certificado.sh' '" + (carpeta / "c").string() + "'";
        if (std::system(orden.c_str()) != 0) std::abort();
        directorio::OpcionesServidor op;
        op.puerto = 0;
        op.certificado = (carpeta / "c" / "servidor.pem").string();
        op.llave = (carpeta / "c" / "servidor.key").string();
        op.base_datos = (carpeta / "d.sqlite").string();
        op.hilos = 4;
        op.servicio.consultas_por_minuto = 1u << 30;
        op.registro = [](const std::string&) {};
        auto s = directorio::ServidorDirectorio::crear(op);
        if (!s) std::abort();
        servidor = std::move(*s);
        servidor->arrancar();
        for (unsigned i = 0; i < 256; ++i) {
            std::array<uint8_t, 32> b{};
            b[0] = static_cast<uint8_t>(i);
            b[1] = 0xB0;
            LlaveSecreta s(b);
            std::string codigo = codigo_de_llave(s.publica(), 0);
            auto ahora = static_cast<int64_t>(std::time(nullptr));
            (void)servidor->almacen().guardar(codigo, {a_hex(s.publica()), 0, ahora, ahora});
            codigos.push_back(codigo);
        }
    }
    ~Entorno() {
        servidor.reset();
        fs::remove_all(carpeta);
    }
};

Entorno& entorno() {
    static Entorno e;
    return e;
}

// One kept-alive TLS connection, verified against the local CA.
class Conexion {
public:
    Conexion() : tls_(asio::ssl::context::tls_client), flujo_(io_, tls_) {
        tls_.load_verify_file((entorno().carpeta / "c" / "ca.pem").string());
        tls_.set_verify_mode(asio::ssl::verify_peer);
        flujo_.set_verify_callback(asio::ssl::host_name_verification("127.0.0.1"));
        beast::get_lowest_layer(flujo_).connect({asio::ip::make_address("127.0.0.1"), entorno().servidor->puerto()});
        beast::get_lowest_layer(flujo_).socket().set_option(tcp::no_delay(true));
        flujo_.handshake(asio::ssl::stream_base::client);
    }
    unsigned pedir(http::verb metodo, const std::string& ruta, std::string cuerpo = {}) {
        http::request<http::string_body> req{metodo, ruta, 11};
        req.set(http::field::host, "127.0.0.1");
        req.keep_alive(true);
        if (!cuerpo.empty()) {
            req.set(http::field::content_type, "application/json");
            req.body() = std::move(cuerpo);
        }
        req.prepare_payload();
        http::write(flujo_, req);
        http::response<http::string_body> res;
        http::read(flujo_, buf_, res);
        return res.result_int();
    }

private:
    asio::io_context io_;
    asio::ssl::context tls_;
    beast::ssl_stream<beast::tcp_stream> flujo_;
    beast::flat_buffer buf_;
};

void latencias(benchmark::State& estado, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    estado.counters["p50_us"] = benchmark::Counter(us[us.size() / 2], benchmark::Counter::kAvgThreads);
    estado.counters["p99_us"] = benchmark::Counter(us[us.size() * 99 / 100], benchmark::Counter::kAvgThreads);
    estado.counters["por_s"] = benchmark::Counter(static_cast<double>(us.size()), benchmark::Counter::kIsRate);
}

void BM_Consulta(benchmark::State& estado) {
    auto& e = entorno();
    Conexion c;
    std::vector<double> us;
    size_t i = static_cast<size_t>(estado.thread_index()) * 31;
    for (auto _ : estado) {
        auto t0 = Reloj::now();
        unsigned r = c.pedir(http::verb::get, "/v1/equipo/" + e.codigos[i++ % e.codigos.size()]);
        us.push_back(std::chrono::duration<double, std::micro>(Reloj::now() - t0).count());
        if (r != 200) estado.SkipWithError("lookup failed");
    }
    latencias(estado, us);
}
BENCHMARK(BM_Consulta)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

void BM_Registro(benchmark::State& estado) {
    entorno();
    Conexion c;
    // Bodies signed ahead: the client's signing is not the server's cost.
    std::vector<std::string> cuerpos;
    uint64_t ahora = static_cast<uint64_t>(std::time(nullptr));
    for (unsigned k = 0; k < 512; ++k) {
        std::array<uint8_t, 32> b{};
        b[0] = static_cast<uint8_t>(k);
        b[1] = static_cast<uint8_t>(k >> 8);
        b[2] = static_cast<uint8_t>(estado.thread_index());
        b[3] = 0xC1;
        cuerpos.push_back(cuerpo_registro(LlaveSecreta(b), 0, ahora));
    }
    std::vector<double> us;
    size_t i = 0;
    for (auto _ : estado) {
        auto t0 = Reloj::now();
        unsigned r = c.pedir(http::verb::post, "/v1/registro", cuerpos[i++ % cuerpos.size()]);
        us.push_back(std::chrono::duration<double, std::micro>(Reloj::now() - t0).count());
        if (r != 200) estado.SkipWithError("registration failed");
    }
    latencias(estado, us);
}
BENCHMARK(BM_Registro)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

// As the program's client does it: a new TLS connection per lookup.
void BM_ConsultaConexionNueva(benchmark::State& estado) {
    auto& e = entorno();
    std::vector<double> us;
    size_t i = 0;
    for (auto _ : estado) {
        auto t0 = Reloj::now();
        Conexion c;
        unsigned r = c.pedir(http::verb::get, "/v1/equipo/" + e.codigos[i++ % e.codigos.size()]);
        us.push_back(std::chrono::duration<double, std::micro>(Reloj::now() - t0).count());
        if (r != 200) estado.SkipWithError("lookup failed");
    }
    latencias(estado, us);
}
BENCHMARK(BM_ConsultaConexionNueva)->Threads(1)->Threads(4)->UseRealTime();

// The client side alone: deriving and checking codes.
void BM_ComprobarCodigo(benchmark::State& estado) {
    LlavePublica k{};
    k[0] = 9;
    std::string c = codigo_de_llave(k, 15);
    for (auto _ : estado) benchmark::DoNotOptimize(comprobar_codigo(k, c));
}
BENCHMARK(BM_ComprobarCodigo);

}  // namespace
