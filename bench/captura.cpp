// Screen capture costs: a full-change cycle, the unchanged compare, decoding an
// update on the technician's side, the width-limit resample and an X11 grab.
#include "captura/jpeg.hpp"
#include "captura/mosaicos.hpp"
#include "captura/transformar.hpp"
#include "plataforma/pantallas_x11.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

using namespace brinvel;

namespace {

// Blue, green, red, alpha pixels looking like a desktop: flat window areas,
// title bars with a gradient, lines of text-like strokes and a photo corner.
std::vector<uint8_t> escritorio_bgra(uint32_t w, uint32_t h, uint32_t semilla) {
    std::vector<uint8_t> b(size_t{w} * h * 4);
    std::mt19937 azar(semilla);
    auto poner = [&](uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t bl) {
        uint8_t* p = &b[(size_t{y} * w + x) * 4];
        p[0] = bl, p[1] = g, p[2] = r, p[3] = 0;  // alpha byte undefined, as X delivers it
    };
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const bool foto = x > w * 2 / 3 && y > h / 2;
            const bool barra = (y % 360) < 28;
            if (foto) {
                const uint8_t v = static_cast<uint8_t>((x * 7 + y * 3) ^ (azar() & 31));
                poner(x, y, v, static_cast<uint8_t>(v / 2 + y % 64), static_cast<uint8_t>(255 - v));
            } else if (barra) {
                poner(x, y, static_cast<uint8_t>(40 + x * 100 / w), 60, 90);
            } else {
                poner(x, y, 246, 246, 246);
            }
        }
    // Text: short dark strokes on the light areas, 16-pixel lines.
    for (uint32_t fila = 40; fila + 12 < h; fila += 16)
        for (uint32_t x = 8; x + 8 < w * 2 / 3; x += 7) {
            if (azar() % 5 == 0) continue;
            const uint32_t alto = 6 + azar() % 6;
            for (uint32_t j = 0; j < alto; ++j)
                for (uint32_t i = 0; i < 1 + azar() % 3; ++i) poner(x + i, fila + j, 30, 30, 30);
        }
    return b;
}

VistaCaptura vista(const std::vector<uint8_t>& b, uint32_t w, uint32_t h) { return {w, h, size_t{w} * 4, b, true}; }

// One cycle: convert the grab, compare with the previous picture, encode the
// changed tiles. The two pictures differ in every tile.
void ciclo_completo(benchmark::State& estado) {
    const auto w = static_cast<uint32_t>(estado.range(0));
    const auto h = static_cast<uint32_t>(estado.range(1));
    const int calidad = static_cast<int>(estado.range(2));
    const auto hilos = static_cast<unsigned>(estado.range(3));
    const std::vector<uint8_t> a = escritorio_bgra(w, h, 1);
    std::vector<uint8_t> b = escritorio_bgra(w, h, 2);
    // Every tile differs between the two pictures.
    for (uint32_t y = 0; y < h; y += 64)
        for (uint32_t x = 0; x < w; x += 64) b[(size_t{y} * w + x) * 4] ^= 1;
    ImagenRgba previa, nueva;
    imagen_de_captura(vista(a, w, h), previa).value();
    CodificadorParalelo codificador(hilos);
    size_t mosaicos = 0, bytes = 0, cuadros = 0;
    bool par = false;
    for (auto _ : estado) {
        imagen_de_captura(vista(par ? a : b, w, h), nueva).value();
        const auto cambiados = mosaicos_cambiados(nueva, previa);
        auto r = codificador.codificar_en_paralelo(nueva, cambiados, calidad);
        benchmark::DoNotOptimize(r);
        mosaicos += r->size();
        for (const auto& m : *r) bytes += m.jpeg.size();
        ++cuadros;
        std::swap(previa, nueva);
        par = !par;
    }
    estado.counters["mosaicos/s"] = benchmark::Counter(double(mosaicos), benchmark::Counter::kIsRate);
    estado.counters["mosaicos"] = double(mosaicos) / double(cuadros);
    estado.counters["bytes/cuadro"] = double(bytes) / double(cuadros);
}
BENCHMARK(ciclo_completo)
    ->ArgNames({"ancho", "alto", "calidad", "hilos"})
    ->ArgsProduct({{1920}, {1080}, {70, 92}, {1, 4, 8}})
    ->Args({3840, 2160, 70, 8})
    ->Args({3840, 2160, 92, 8})
    ->Args({3840, 2160, 70, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

double cpu_del_proceso() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Every tile of a 1080p frame against the anchor: one whole-frame encode of
// the same pixels with the same settings, timed in the same iteration, so
// "relacion" (tiles time / anchor time, per pixel since the pixels are the
// same) holds under any load. Goals: 1 worker ≤ 1.3, 8 workers ≤ 0.5.
void mosaicos_contra_cuadro_entero(benchmark::State& estado) {
    const auto w = static_cast<uint32_t>(estado.range(0));
    const auto h = static_cast<uint32_t>(estado.range(1));
    const int calidad = static_cast<int>(estado.range(2));
    const auto hilos = static_cast<unsigned>(estado.range(3));
    ImagenRgba img;
    imagen_de_captura(vista(escritorio_bgra(w, h, 1), w, h), img).value();
    const auto rejilla = posiciones_de_rejilla(w, h);
    CodificadorParalelo codificador(hilos);
    CompresorJpeg entero;
    using Reloj = std::chrono::steady_clock;
    double segundos_mosaicos = 0, segundos_ancla = 0, cpu_mosaicos = 0, cpu_ancla = 0;
    for (auto _ : estado) {
        const double c0 = cpu_del_proceso();
        const auto t0 = Reloj::now();
        auto r = codificador.codificar_en_paralelo(img, rejilla, calidad);
        const auto t1 = Reloj::now();
        const double c1 = cpu_del_proceso();
        auto a = entero.comprimir(img.pixeles.data(), img.bytes_por_fila(), w, h, calidad);
        const auto t2 = Reloj::now();
        const double c2 = cpu_del_proceso();
        cpu_mosaicos += c1 - c0;
        cpu_ancla += c2 - c1;
        if (!r || r->size() != rejilla.size() || !a) {
            estado.SkipWithError("falló la codificación");
            return;
        }
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(a);
        const double m = std::chrono::duration<double>(t1 - t0).count();
        segundos_mosaicos += m;
        segundos_ancla += std::chrono::duration<double>(t2 - t1).count();
        estado.SetIterationTime(m);
    }
    const double n = double(estado.iterations());
    estado.counters["ancla_ms"] = segundos_ancla / n * 1e3;
    estado.counters["relacion"] = segundos_mosaicos / segundos_ancla;
    // CPU of every thread against the anchor's: what a loaded machine
    // does not distort, and the whole work the workers share.
    estado.counters["relacion_cpu"] = cpu_mosaicos / cpu_ancla;
}
BENCHMARK(mosaicos_contra_cuadro_entero)
    ->ArgNames({"ancho", "alto", "calidad", "hilos"})
    ->ArgsProduct({{1920}, {1080}, {70, 92}, {1, 8}})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The cycle of an unchanged screen: convert and compare only.
void sin_cambios(benchmark::State& estado) {
    const auto w = static_cast<uint32_t>(estado.range(0));
    const auto h = static_cast<uint32_t>(estado.range(1));
    const std::vector<uint8_t> a = escritorio_bgra(w, h, 1);
    ImagenRgba previa, nueva;
    imagen_de_captura(vista(a, w, h), previa).value();
    imagen_de_captura(vista(a, w, h), nueva).value();
    for (auto _ : estado) {
        auto c = mosaicos_cambiados(nueva, previa);
        benchmark::DoNotOptimize(c);
        if (!c.empty()) estado.SkipWithError("cambios inesperados");
    }
}
BENCHMARK(sin_cambios)
    ->ArgNames({"ancho", "alto"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);

// Converting a grab (byte order and alpha) on its own.
void conversion(benchmark::State& estado) {
    const auto w = static_cast<uint32_t>(estado.range(0));
    const auto h = static_cast<uint32_t>(estado.range(1));
    const std::vector<uint8_t> a = escritorio_bgra(w, h, 1);
    ImagenRgba img;
    for (auto _ : estado) {
        imagen_de_captura(vista(a, w, h), img).value();
        benchmark::DoNotOptimize(img.pixeles.data());
    }
}
BENCHMARK(conversion)
    ->ArgNames({"ancho", "alto"})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);

// The technician's side: decode and paste one full update.
void decodificar_cuadro(benchmark::State& estado) {
    const auto w = static_cast<uint32_t>(estado.range(0));
    const auto h = static_cast<uint32_t>(estado.range(1));
    const int calidad = static_cast<int>(estado.range(2));
    ImagenRgba img;
    imagen_de_captura(vista(escritorio_bgra(w, h, 1), w, h), img).value();
    CodificadorParalelo codificador(8);
    const auto mosaicos = codificador.codificar_en_paralelo(img, posiciones_de_rejilla(w, h), calidad).value();
    Lienzo lienzo;
    for (auto _ : estado) {
        auto r = pintar_cuadro(mosaicos, lienzo, w, h);
        benchmark::DoNotOptimize(r);
    }
    estado.counters["mosaicos/s"] =
        benchmark::Counter(double(mosaicos.size() * estado.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(decodificar_cuadro)
    ->ArgNames({"ancho", "alto", "calidad"})
    ->ArgsProduct({{1920}, {1080}, {70, 92}})
    ->Args({3840, 2160, 70})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The technician's width limit, on 1 thread and on the encoder's 8 (targets
// with 8: 4K → 1920 in ≤ 8 ms, 1920 → 1366 in ≤ 3 ms).
void remuestreo(benchmark::State& estado) {
    const auto w = static_cast<uint32_t>(estado.range(0));
    const auto h = static_cast<uint32_t>(estado.range(1));
    const auto limite = static_cast<uint32_t>(estado.range(2));
    const auto hilos = static_cast<size_t>(estado.range(3));
    ImagenRgba img;
    imagen_de_captura(vista(escritorio_bgra(w, h, 1), w, h), img).value();
    GrupoTrabajadores grupo;
    for (auto _ : estado) {
        auto r = remuestrear_a_ancho(img, limite, grupo, hilos);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(remuestreo)
    ->ArgNames({"ancho", "alto", "limite", "hilos"})
    ->ArgsProduct({{1920}, {1080}, {1366, 1280}, {1, 8}})
    ->Args({3840, 2160, 1920, 1})
    ->Args({3840, 2160, 1920, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A grab of the whole X screen (needs DISPLAY).
void captura_x11(benchmark::State& estado) {
    if (!std::getenv("DISPLAY")) {
        estado.SkipWithError("sin DISPLAY");
        return;
    }
    auto s = pantallas_x11(estado.range(0) != 0);
    auto lista = s->pantallas(16);
    if (!lista || lista->empty()) {
        estado.SkipWithError("sin pantallas");
        return;
    }
    const Limites l = s->limites(lista->front());
    ImagenRgba img;
    for (auto _ : estado) {
        auto v = s->capturar(l);
        if (!v) {
            estado.SkipWithError(v.error().mostrar().c_str());
            return;
        }
        imagen_de_captura(*v, img).value();
        benchmark::DoNotOptimize(img.pixeles.data());
    }
    estado.SetLabel(std::to_string(uint32_t(l.ancho)) + "x" + std::to_string(uint32_t(l.alto)));
}
BENCHMARK(captura_x11)->ArgNames({"shm"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
