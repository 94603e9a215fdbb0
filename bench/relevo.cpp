// Packets through the relay on loopback: one-way throughput and round trips,
// with the endpoint's relay clients and, for the server alone, with a bare
// client pair that writes and reads frames on blocking TLS sockets.
#include "asincronia/runtime.hpp"
#include "nodo/relevo_cliente.hpp"
#include "proto/relevo_protocolo.hpp"
#include "servidor_relevo.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <sodium.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace brinvel;
using namespace std::chrono_literals;
namespace asio = boost::asio;

// One relay and two online clients for the whole run.
struct Banco {
    Banco() {
        if (sodium_init() < 0) std::abort();
        char plantilla[] = "/tmp/brinvel-banco-relevo-XXXXXX";
        if (!mkdtemp(plantilla)) std::abort();
        dir = plantilla;
        std::string orden = std::string("bash '") + BRINVEL_GUION_CERTIFICADO + "' '" + dir.string() + "'";
        if (std::system(orden.c_str()) != 0) std::abort();

        OpcionesRelevo o;
        o.escuchar = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
        o.certificado = (dir / "servidor.pem").string();
        o.llave = (dir / "servidor.key").string();
        o.puerto_stun = o.puerto_stun2 = 0;
        o.registrar = false;
        servidor = std::move(ServidorRelevo::crear(o).value());
        servidor->iniciar();
        std::string url = "https://127.0.0.1:" + std::to_string(servidor->puerto());
        for (uint8_t i = 0; i < 2; ++i) {
            std::array<uint8_t, 32> semilla;
            semilla.fill(i + 1);
            clientes[i] = ClienteRelevo::crear(rt.ejecutor(), url, semilla, (dir / "ca.pem").string());
            clientes[i]->iniciar();
        }
        for (auto& c : clientes) asio::co_spawn(rt.ejecutor(), c->esperar_en_linea(), asio::use_future).wait();
    }
    ~Banco() {
        for (auto& c : clientes) c->detener();
        servidor->detener();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir;
    Runtime rt{4};
    std::unique_ptr<ServidorRelevo> servidor;
    std::shared_ptr<ClienteRelevo> clientes[2];
};

Banco& banco() {
    static Banco b;
    return b;
}

// A → B as fast as B takes them, with at most `ventana` packets on the way.
void BM_RelevoUnaVia(benchmark::State& state) {
    auto& b = banco();
    const size_t tam = static_cast<size_t>(state.range(0));
    const size_t ventana = std::min<size_t>(512, (512 * 1024) / tam);
    constexpr size_t POR_VUELTA = 20'000;
    std::atomic<size_t> recibidos{0};
    std::atomic<bool> fin{false};
    auto lector = asio::co_spawn(
        b.rt.ejecutor(),
        [&]() -> asio::awaitable<void> {
            while (!fin) {
                auto p = co_await b.clientes[1]->recibir();
                if (!p) break;
                recibidos.fetch_add(1, std::memory_order_relaxed);
            }
        },
        asio::use_future);

    std::vector<uint8_t> paquete(tam, 0x5A);
    const auto destino = b.clientes[1]->llave();
    size_t enviados = 0, perdidos = 0;
    for (auto _ : state) {
        const size_t meta = enviados + POR_VUELTA;
        auto ultimo_avance = std::chrono::steady_clock::now();
        size_t visto = recibidos;
        while (recibidos + perdidos < meta) {
            if (enviados < meta && enviados - recibidos - perdidos < ventana) {
                b.clientes[0]->enviar(destino, paquete);
                ++enviados;
                continue;
            }
            std::this_thread::yield();
            if (recibidos != visto) {
                visto = recibidos;
                ultimo_avance = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - ultimo_avance > 1s) {
                perdidos = enviados - recibidos;  // dropped somewhere: do not wait for them
            }
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(recibidos));
    state.SetBytesProcessed(static_cast<int64_t>(recibidos * tam));
    state.counters["perdidos"] = static_cast<double>(perdidos);

    fin = true;
    b.clientes[0]->enviar(b.clientes[1]->llave(), paquete);  // wakes the reader
    lector.wait();
}
BENCHMARK(BM_RelevoUnaVia)
    ->Arg(100)
    ->Arg(1200)
    ->Arg(MAXIMO_PAQUETE_RELEVO)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A bare relay client: TLS, the upgrade and the key proof, then frames as
// they are, with nothing between the socket and the benchmark.
class ClienteCrudo {
public:
    ClienteCrudo(uint16_t puerto, uint8_t semilla_byte) : tls_(io_, ctx_) {
        ctx_.set_verify_mode(asio::ssl::verify_none);  // loopback, the server's certificate is not the point
        asio::ip::tcp::endpoint destino(asio::ip::make_address("127.0.0.1"), puerto);
        tls_.next_layer().connect(destino);
        tls_.next_layer().set_option(asio::ip::tcp::no_delay(true));
        tls_.handshake(asio::ssl::stream_base::client);
        std::string pedido = "GET " + std::string(RUTA_RELEVO) +
                             " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\n" +
                             "Upgrade: " + std::string(PROTOCOLO_RELEVO) + "\r\n\r\n";
        asio::write(tls_, asio::buffer(pedido));
        asio::read_until(tls_, entrada_, "\r\n\r\n");
        std::string cabecera(asio::buffers_begin(entrada_.data()), asio::buffers_end(entrada_.data()));
        if (cabecera.find(" 101 ") == std::string::npos) std::abort();
        entrada_.consume(cabecera.find("\r\n\r\n") + 4);

        std::array<uint8_t, 32> semilla;
        semilla.fill(semilla_byte);
        std::array<uint8_t, crypto_sign_SECRETKEYBYTES> secreta;
        crypto_sign_seed_keypair(llave.bytes.data(), secreta.data(), semilla.data());
        auto desafio = leer();
        if (desafio.first != TipoTrama::desafio) std::abort();
        auto mensaje = mensaje_a_firmar(desafio.second);
        std::array<uint8_t, TAMANO_FIRMA> firma;
        crypto_sign_detached(firma.data(), nullptr, mensaje.data(), mensaje.size(), secreta.data());
        std::vector<uint8_t> identidad;
        agregar_trama(identidad, TipoTrama::identidad, llave.bytes, firma);
        asio::write(tls_, asio::buffer(identidad));
        if (leer().first != TipoTrama::bienvenida) std::abort();
    }

    void escribir(const std::vector<uint8_t>& tramas) { asio::write(tls_, asio::buffer(tramas)); }

    // The next frame: its type and body.
    std::pair<TipoTrama, std::vector<uint8_t>> leer() {
        if (entrada_.size() < ENCABEZADO_TRAMA)
            asio::read(tls_, entrada_, asio::transfer_at_least(ENCABEZADO_TRAMA - entrada_.size()));
        auto* p = static_cast<const uint8_t*>(entrada_.data().data());
        size_t largo = ENCABEZADO_TRAMA + (size_t(p[1]) << 8 | p[2]);
        if (entrada_.size() < largo) asio::read(tls_, entrada_, asio::transfer_at_least(largo - entrada_.size()));
        p = static_cast<const uint8_t*>(entrada_.data().data());
        std::pair<TipoTrama, std::vector<uint8_t>> t{TipoTrama(p[0]), {p + ENCABEZADO_TRAMA, p + largo}};
        entrada_.consume(largo);
        return t;
    }

    LlavePublica llave;

private:
    asio::io_context io_;
    asio::ssl::context ctx_{asio::ssl::context::tls_client};
    asio::ssl::stream<asio::ip::tcp::socket> tls_;
    asio::streambuf entrada_;
};

// A → B through the server alone, `tam`-byte packets, as BM_RelevoUnaVia but
// without the relay clients: what the server itself forwards.
void BM_RelevoUnaViaSoloServidor(benchmark::State& state) {
    auto& b = banco();
    const size_t tam = static_cast<size_t>(state.range(0));
    constexpr size_t POR_VUELTA = 20'000;
    constexpr size_t POR_ESCRITURA = 32;
    ClienteCrudo emisor(b.servidor->puerto(), 11), receptor(b.servidor->puerto(), 12);
    std::vector<uint8_t> paquete(tam, 0x5A), tramas;
    for (size_t i = 0; i < POR_ESCRITURA; ++i) agregar_trama(tramas, TipoTrama::enviar, receptor.llave.bytes, paquete);
    size_t recibidos = 0;
    for (auto _ : state) {
        // The server drops what a slow reader cannot take: the writer waits
        // for each batch to arrive before the next, a window of one write.
        std::atomic<size_t> llegados{0};
        std::thread lector([&] {
            while (llegados < POR_VUELTA)
                if (receptor.leer().first == TipoTrama::recibido) ++llegados;
        });
        for (size_t enviados = 0; enviados < POR_VUELTA; enviados += POR_ESCRITURA) {
            emisor.escribir(tramas);
            while (llegados + 4 * POR_ESCRITURA < enviados + POR_ESCRITURA) std::this_thread::yield();
        }
        lector.join();
        recibidos += llegados;
    }
    state.SetItemsProcessed(static_cast<int64_t>(recibidos));
    state.SetBytesProcessed(static_cast<int64_t>(recibidos * tam));
}
BENCHMARK(BM_RelevoUnaViaSoloServidor)->Arg(100)->Arg(1452)->UseRealTime()->Unit(benchmark::kMillisecond);

// One packet A → B and its echo B → A.
void BM_RelevoIdaYVuelta(benchmark::State& state) {
    auto& b = banco();
    std::vector<uint8_t> paquete(100, 0x33);
    auto ida_y_vuelta = [&]() -> asio::awaitable<void> {
        b.clientes[0]->enviar(b.clientes[1]->llave(), paquete);
        auto en_b = co_await b.clientes[1]->recibir();
        b.clientes[1]->enviar(en_b->origen, en_b->datos);
        co_await b.clientes[0]->recibir();
    };
    for (auto _ : state) asio::co_spawn(b.rt.ejecutor(), ida_y_vuelta(), asio::use_future).wait();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RelevoIdaYVuelta)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
