// Files end to end on real endpoints over the real relay server on loopback:
// progress, whole content, unique names and bounded memory; and the
// technician's refusal of files it never asked for.
#include "red/archivos.hpp"
#include "red/pantalla.hpp"

#include "apoyo/entorno.hpp"
#include "apoyo/nodo_red.hpp"
#include "asincronia/tarea.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <fcntl.h>
#include <fstream>
#include <set>
#include <unistd.h>

using namespace brinvel;
using brinvel::nodo::prueba::correr;
using brinvel::nodo::prueba::dormir;
namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string huella(const fs::path& p) {
    crypto_generichash_state s;
    crypto_generichash_init(&s, nullptr, 0, 32);
    std::ifstream f(p, std::ios::binary);
    std::vector<char> buf(1 << 20);
    while (f) {
        f.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        crypto_generichash_update(&s, reinterpret_cast<const unsigned char*>(buf.data()),
                                  static_cast<unsigned long long>(f.gcount()));
    }
    unsigned char h[32];
    crypto_generichash_final(&s, h, sizeof h);
    return std::string(reinterpret_cast<char*>(h), sizeof h);
}

void escribir_datos(const fs::path& p, size_t n, uint8_t semilla) {
    auto datos = nodo::prueba::datos_prueba(n, semilla);
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(datos.data()), static_cast<std::streamsize>(datos.size()));
}

// Resident memory of this process, in bytes.
size_t residente() {
    std::ifstream f("/proc/self/statm");
    size_t total = 0, res = 0;
    f >> total >> res;
    return res * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

class ArchivosRed : public ::testing::Test {
protected:
    prueba::EntornoAislado entorno;
    nodo::prueba::Red red{true};
    Compartido tecnico{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    Compartido ayudado{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    std::shared_ptr<nodo::Nodo> a = red.nodo(nodo::prueba::secreto_nuevo());
    std::shared_ptr<nodo::Nodo> b = red.nodo(nodo::prueba::secreto_nuevo());
    nodo::prueba::ParConectado p = correr(red.rt.ejecutor(), nodo::prueba::conectar(*a, *b));

    fs::path recibidos() const { return entorno.raiz() / "casa" / "Downloads" / "Brinvel"; }

    static std::vector<Transferencia> entradas(const Compartido& c) {
        return con_estado(c, [](Estado& e) { return e.transferencias; });
    }

    // Sends every path at once from the technician; the helped side accepts
    // with the permission. Calls `mirar` every few milliseconds meanwhile.
    void enviar(
        std::vector<fs::path> rutas, std::function<void()> mirar = [] {}) {
        ASSERT_TRUE(p.a && p.b);
        correr(
            red.rt.ejecutor(),
            [&]() -> asio::awaitable<void> {
                auto ex = co_await asio::this_coro::executor;
                TareaPropia aceptar(lanzar(ex, aceptar_archivos(p.b, true, ayudado)));
                std::vector<Tarea> envios;
                for (auto& r : rutas) envios.push_back(lanzar(ex, enviar_archivo(p.a, r, tecnico)));
                auto listos = [&] {
                    auto e = entradas(ayudado);
                    size_t n = 0;
                    for (auto& t : e) n += t.terminado;
                    return n == rutas.size();
                };
                for (auto& t : envios) {
                    while (!t.terminada()) {
                        mirar();
                        co_await dormir(5ms);
                    }
                }
                while (!listos()) co_await dormir(5ms);
            }(),
            300s);
    }
};

std::vector<uint64_t> crecientes(std::vector<uint64_t> v) {
    v.erase(std::unique(v.begin(), v.end()), v.end());
    return v;
}

TEST_F(ArchivosRed, LlegaEnteroConProgresoEnAmbosLados) {
    fs::path origen = entorno.raiz() / "datos.bin";
    const size_t tamano = 96 << 20;
    escribir_datos(origen, tamano, 7);
    std::vector<uint64_t> envia, recibe;
    auto inicio = std::chrono::steady_clock::now();
    enviar({origen}, [&] {
        auto e = entradas(tecnico);
        auto r = entradas(ayudado);
        if (!e.empty()) envia.push_back(e[0].hecho);
        if (!r.empty()) recibe.push_back(r[0].hecho);
    });
    auto tardo = std::chrono::steady_clock::now() - inicio;

    auto e = entradas(tecnico);
    auto r = entradas(ayudado);
    ASSERT_EQ(e.size(), 1u);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(e[0].terminado && !e[0].error) << e[0].error.value_or("");
    EXPECT_TRUE(r[0].terminado && !r[0].error) << r[0].error.value_or("");
    EXPECT_EQ(e[0].hecho, tamano);
    EXPECT_EQ(r[0].hecho, tamano);
    EXPECT_EQ(huella(recibidos() / "datos.bin"), huella(origen));
    auto avisos = con_estado(ayudado, [](Estado& s) { return s.avisos; });
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0].texto, "Archivo recibido: datos.bin");
    EXPECT_TRUE(avisos[0].exito);
    // Refreshed while it ran: at least two values below the end, rising. The
    // whole run counts the offer and its acceptance too, so it must hold
    // well over two refresh intervals before the data alone surely does.
    if (tardo > 4 * INTERVALO_PROGRESO) {
        for (auto* v : {&envia, &recibe}) {
            auto c = crecientes(*v);
            EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
            EXPECT_GE(std::count_if(c.begin(), c.end(), [&](uint64_t x) { return x > 0 && x < tamano; }), 2)
                << "tardó " << std::chrono::duration_cast<std::chrono::milliseconds>(tardo).count() << " ms";
        }
    }
}

TEST_F(ArchivosRed, DosArchivosDelMismoNombreALaVezLleganComoDos) {
    fs::create_directories(entorno.raiz() / "uno");
    fs::create_directories(entorno.raiz() / "dos");
    escribir_datos(entorno.raiz() / "uno" / "x.bin", 8 << 20, 1);
    escribir_datos(entorno.raiz() / "dos" / "x.bin", 8 << 20, 2);
    enviar({entorno.raiz() / "uno" / "x.bin", entorno.raiz() / "dos" / "x.bin"});
    std::set<std::string> llegadas = {huella(recibidos() / "x.bin"), huella(recibidos() / "x (2).bin")};
    std::set<std::string> enviados = {huella(entorno.raiz() / "uno" / "x.bin"),
                                      huella(entorno.raiz() / "dos" / "x.bin")};
    EXPECT_EQ(llegadas, enviados);
    for (auto& t : entradas(tecnico)) EXPECT_TRUE(t.terminado && !t.error);
}

TEST_F(ArchivosRed, UnArchivoDeUnGiBLlegaEnteroEnMemoriaAcotada) {
    fs::path origen = entorno.raiz() / "disperso.bin";
    const off_t tamano = off_t{1} << 30;
    {
        int fd = ::open(origen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, tamano), 0);
        for (off_t en : {off_t{0}, off_t{123'456'789}, tamano - 4096}) {
            std::string bloque(4096, static_cast<char>('a' + en % 26));
            ASSERT_EQ(::pwrite(fd, bloque.data(), bloque.size(), en), static_cast<ssize_t>(bloque.size()));
        }
        ::close(fd);
    }
    size_t antes = residente(), maximo = antes;
    enviar({origen}, [&] { maximo = std::max(maximo, residente()); });
    EXPECT_LT(maximo - antes, size_t{64} << 20);
    auto r = entradas(ayudado);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_TRUE(r[0].terminado && !r[0].error) << r[0].error.value_or("");
    EXPECT_EQ(fs::file_size(recibidos() / "disperso.bin"), static_cast<uintmax_t>(tamano));
    EXPECT_EQ(huella(recibidos() / "disperso.bin"), huella(origen));
}

// Only the technician sends files: a file stream from the helped computer is
// stopped on arrival, and nothing of it reaches the technician's disk or screen.
TEST_F(ArchivosRed, ElTecnicoDetieneLosArchivosQueNadiePidio) {
    ASSERT_TRUE(p.a && p.b);
    fs::path origen = entorno.raiz() / "intruso.bin";
    // Far more than the stream's window, so the sender is still writing when the stop arrives.
    escribir_datos(origen, 64 << 20, 3);
    correr(
        red.rt.ejecutor(),
        [&]() -> asio::awaitable<void> {
            auto ex = co_await asio::this_coro::executor;
            TareaPropia acepta(lanzar(ex, aceptar_flujos(p.a, tecnico)));
            co_await enviar_archivo(p.b, origen, ayudado);
        }(),
        300s);

    auto enviadas = entradas(ayudado);
    ASSERT_EQ(enviadas.size(), 1u);
    EXPECT_TRUE(enviadas[0].terminado);
    ASSERT_TRUE(enviadas[0].error);
    // Stopped by the peer, not cut: the endpoint does not always learn the code.
    EXPECT_NE(enviadas[0].error->find("el otro equipo detuvo el flujo"), std::string::npos) << *enviadas[0].error;
    EXPECT_TRUE(entradas(tecnico).empty());
    EXPECT_TRUE(con_estado(tecnico, [](Estado& s) { return s.avisos.empty(); }));
    EXPECT_FALSE(fs::exists(recibidos()));
}

}  // namespace
