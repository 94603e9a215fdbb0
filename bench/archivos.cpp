// One 1 GiB file from the page cache to a temporary received folder, through
// the whole send and receive path, disk included (the received file is
// flushed with fsync before the clock stops), direct and through the relay
// server on loopback; with the raw stream figure of the same connections
// beside it.
#include "apoyo_red.hpp"
#include "asincronia/tarea.hpp"
#include "red/archivos.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

using namespace brinvel;
using namespace brinvel::banco;
namespace fs = std::filesystem;

constexpr size_t TAMANO = size_t{1} << 30;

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
        for (size_t n = 0; n < TAMANO; n += trozo.size())
            f.write(trozo.data(), static_cast<std::streamsize>(trozo.size()));
    }
    ~Carpetas() { fs::remove_all(raiz); }
};

// Writes every file received below `carpeta` to the disk; false when one
// cannot be.
bool a_disco(const fs::path& carpeta) {
    bool bien = true;
    for (const auto& e : fs::recursive_directory_iterator(carpeta)) {
        if (!e.is_regular_file()) continue;
        const int fd = ::open(e.path().c_str(), O_RDONLY);
        bien = fd >= 0 && ::fsync(fd) == 0 && bien;
        if (fd >= 0) ::close(fd);
    }
    return bien;
}

Carpetas& carpetas() {
    static Carpetas c;
    return c;
}

void transferir(benchmark::State& state, bool directa) {
    auto& c = carpetas();
    auto& p = pareja_con_servidor(directa);
    Compartido tecnico{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    Compartido ayudado{estado_inicial(std::chrono::steady_clock::now()), nullptr};
    double cpu = 0;
    for (auto _ : state) {
        double cpu_antes = cpu_proceso_ms();
        bool ok = correr(rt().ejecutor(), [&]() -> asio::awaitable<bool> {
            auto ex = co_await asio::this_coro::executor;
            TareaPropia aceptar(lanzar(ex, aceptar_archivos(p.cb, true, ayudado)));
            co_await enviar_archivo(p.ca, c.origen, tecnico);
            for (;;) {
                auto listo = con_estado(
                    ayudado, [](Estado& e) { return !e.transferencias.empty() && e.transferencias.back().terminado; });
                if (listo) break;
                co_await dormir(1ms);
            }
            co_return con_estado(ayudado, [](Estado& e) { return !e.transferencias.back().error; }) &&
                con_estado(tecnico, [](Estado& e) { return !e.transferencias.back().error; });
        }());
        ok = ok && a_disco(c.raiz / "casa");
        cpu += cpu_proceso_ms() - cpu_antes;
        state.PauseTiming();
        fs::remove_all(c.raiz / "casa");
        state.ResumeTiming();
        if (!ok) state.SkipWithError("transferencia fallida");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(TAMANO));
    state.counters["cpu_s_por_GB_ambos_lados"] = cpu / 1e3 / double(state.iterations()) / (double(TAMANO) / 1e9);
}

void BM_ArchivoDirecto(benchmark::State& state) { transferir(state, true); }
void BM_ArchivoPorRelevo(benchmark::State& state) { transferir(state, false); }
BENCHMARK(BM_ArchivoDirecto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ArchivoPorRelevo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The same connections carrying as many bytes from memory, in the file
// path's chunks: what the endpoint alone does at this moment's load.
void flujo(benchmark::State& state, bool directa) {
    auto& p = pareja_con_servidor(directa);
    std::vector<uint8_t> datos(TAMANO, 0x5a);
    double cpu0 = cpu_proceso_ms();
    for (auto _ : state)
        if (!correr(rt().ejecutor(), flujo_crudo(*p.ca, *p.cb, datos, TAM_TROZO)))
            state.SkipWithError("transferencia fallida");
    double gb = double(state.iterations()) * double(datos.size()) / 1e9;
    state.counters["cpu_s_por_GB_ambos_lados"] = (cpu_proceso_ms() - cpu0) / 1e3 / gb;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(datos.size()));
}
void BM_FlujoDirecto(benchmark::State& state) { flujo(state, true); }
void BM_FlujoPorRelevo(benchmark::State& state) { flujo(state, false); }
BENCHMARK(BM_FlujoDirecto)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FlujoPorRelevo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
