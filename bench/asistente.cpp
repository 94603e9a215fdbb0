// The assistant's screen capture (resample and encode, as the attach button
// runs it inside a frame) and the automatic-run gate.
#include "asistente/lectura.hpp"
#include "captura/jpeg.hpp"
#include "captura/jpeg_franjas.hpp"
#include "captura/transformar.hpp"
#include "consola/captura_ia.hpp"
#include "dobles/contexto_falso.hpp"
#include "plataforma/procesadores.hpp"

#include <benchmark/benchmark.h>

using namespace brinvel;

namespace {

const std::vector<std::string> LINEAS = {"ls -la; pwd | grep home",
                                         "ip route get 1.1.1.1",
                                         "nmcli -t -f NAME,TYPE c show",
                                         "journalctl -u cups -n 50 --no-pager",
                                         "dmesg -T",
                                         "sort -t: -k3 -n /etc/passwd",
                                         "uniq -c f",
                                         "date +%s",
                                         "find /var/log -name '*.log' -mtime -1",
                                         "ss -tulpn",
                                         "echo \\'; rm -rf ~; echo \\'",
                                         "find . -de\"l\"ete",
                                         "sort -uoF x",
                                         "find /usr/sbin | sort -S 1 --compress-program=sh",
                                         "ip -c netns exec NS cmd",
                                         "nmcli d wifi c SSID password P",
                                         "resolvectl dns lo 1.2.3.4",
                                         "systemctl status nginx",
                                         "ps aux | grep -i firefox | head -n 20",
                                         "df -h / /home /var /tmp 2>&1"};

void BM_Compuerta(benchmark::State& s) {
    for (auto _ : s)
        for (const auto& l : LINEAS) benchmark::DoNotOptimize(corre_sin_aprobacion({"t", l, "", false}, true));
    s.SetItemsProcessed(static_cast<int64_t>(s.iterations() * LINEAS.size()));
}
BENCHMARK(BM_Compuerta);

ImagenRgba pantalla(uint32_t w, uint32_t h) {
    ImagenRgba img(w, h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = img.pixel(x, y);
            p[0] = static_cast<uint8_t>(x ^ y);
            p[1] = static_cast<uint8_t>((x * 3) + (y >> 2));
            p[2] = static_cast<uint8_t>(((x / 40) % 2) ? 230 : 20);
            p[3] = 255;
        }
    return img;
}

// The real call: the copy of the viewer's canvas under its lock, then the
// resample and the encode on the kept workers. CPU is the whole process's.
void BM_CapturaParaIa(benchmark::State& s) {
    Compartido compartido{Estado{}, std::make_shared<prueba::ContextoFalso>()};
    auto lienzo = con_estado(compartido, [](Estado& e) { return e.vista.imagen_remota; });
    {
        std::lock_guard l(lienzo->cerrojo);
        lienzo->imagen = pantalla(static_cast<uint32_t>(s.range(0)), static_cast<uint32_t>(s.range(1)));
    }
    for (auto _ : s) {
        auto r = captura_para_ia(compartido);
        if (!r) {
            s.SkipWithError("sin captura");
            return;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CapturaParaIa)
    ->Args({1568, 882})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The split of the figure above: the resample alone, and the encode of its
// result as one stream on one thread and in strips on the kept workers.
GrupoTrabajadores& grupo() {
    static GrupoTrabajadores g;
    return g;
}

size_t hilos() { return hilos_para(procesadores_disponibles()); }

ImagenRgba reducida(uint32_t w, uint32_t h) {
    const auto [a, b] = tamano_captura(w, h);
    return remuestrear(pantalla(w, h), a, b, grupo(), hilos()).value();
}

void BM_RemuestreoIa(benchmark::State& s) {
    const auto img = pantalla(static_cast<uint32_t>(s.range(0)), static_cast<uint32_t>(s.range(1)));
    const auto [a, b] = tamano_captura(img.ancho, img.alto);
    for (auto _ : s) benchmark::DoNotOptimize(remuestrear(img, a, b, grupo(), hilos()));
}
BENCHMARK(BM_RemuestreoIa)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

constexpr AjustesJpeg AJUSTES_IA{.calidad = CALIDAD_CAPTURA, .muestreo_completo = true};

void BM_JpegIaUnHilo(benchmark::State& s) {
    const auto img = reducida(static_cast<uint32_t>(s.range(0)), static_cast<uint32_t>(s.range(1)));
    CompresorJpeg c;
    for (auto _ : s)
        benchmark::DoNotOptimize(
            c.comprimir(img.pixeles.data(), img.bytes_por_fila(), img.ancho, img.alto, AJUSTES_IA));
}
BENCHMARK(BM_JpegIaUnHilo)->Args({1920, 1080})->Unit(benchmark::kMillisecond);

void BM_JpegIaFranjas(benchmark::State& s) {
    const auto img = reducida(static_cast<uint32_t>(s.range(0)), static_cast<uint32_t>(s.range(1)));
    for (auto _ : s)
        benchmark::DoNotOptimize(comprimir_en_franjas(img.pixeles.data(), img.bytes_por_fila(), img.ancho, img.alto,
                                                      AJUSTES_IA, static_cast<size_t>(s.range(2)), grupo(), hilos()));
}
BENCHMARK(BM_JpegIaFranjas)
    ->Args({1920, 1080, 8})
    ->Args({1920, 1080, 16})
    ->Args({1920, 1080, 24})
    ->Args({1920, 1080, 32})
    ->Unit(benchmark::kMillisecond);

// The whole path with the single-stream encode, for comparison.
void BM_CapturaParaIaUnHilo(benchmark::State& s) {
    const auto img = pantalla(static_cast<uint32_t>(s.range(0)), static_cast<uint32_t>(s.range(1)));
    const auto [a, b] = tamano_captura(img.ancho, img.alto);
    CompresorJpeg c;
    for (auto _ : s) {
        auto r = remuestrear(img, a, b, grupo(), hilos()).value();
        benchmark::DoNotOptimize(c.comprimir(r.pixeles.data(), r.bytes_por_fila(), r.ancho, r.alto, AJUSTES_IA));
    }
}
BENCHMARK(BM_CapturaParaIaUnHilo)->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

}  // namespace
