// The history window's search runs every frame over the whole history,
// uncached: the filter alone, and one whole headless frame with the window
// open over 500 entries, beside a home frame measured the same way.
#include "apoyo/app_sin_ventana.hpp"
#include "base/texto.hpp"
#include "estado/ajustes.hpp"
#include "ui/historial.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace brinvel;

constexpr size_t ENTRADAS = 500;

std::vector<Conexion> historial_de_prueba() {
    const char* nombres[] = {"Farmacia Peña", "ÁNGEL Ruiz", "Óptica Núñez", "Caja Ñandú", "Mostrador Ébano"};
    std::vector<Conexion> h;
    for (size_t i = 0; i < ENTRADAS; ++i) {
        Conexion c;
        c.id = "id" + std::to_string(i);
        c.codigo = "ABC-DEF-GHJ-" + std::to_string(100 + i % 900);
        c.equipo = std::string(nombres[i % 5]) + " " + std::to_string(i);
        c.alias = i % 3 == 0 ? "Sucursal " + std::to_string(i) : "";
        c.ultima = 1767225600 + i;
        c.veces = static_cast<uint32_t>(i % 7);
        h.push_back(std::move(c));
    }
    return h;
}

void BM_CoincideBusqueda(benchmark::State& estado) {
    auto h = historial_de_prueba();
    std::string consulta = minusculas_texto(recortar(" ñan "));
    for (auto _ : estado) {
        size_t n = 0;
        for (const auto& c : h) n += coincide_busqueda(c, consulta);
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_CoincideBusqueda)->Unit(benchmark::kMicrosecond);

struct Cuadros : prueba::AppSinVentana {
    Cuadros() {
        ventana.reportado.tamano_interior = ImVec2(880, 500);
        app->ajustes.historial = historial_de_prueba();
    }
};

void BM_CuadroHistorial(benchmark::State& estado) {
    Cuadros c;
    c.app->ventanas.historial = estado.range(0) != 0;
    c.app->historial.busqueda_historial = estado.range(0) == 2 ? "ñan" : "";
    for (int i = 0; i < 3; ++i) c.cuadro();  // fonts baked, sizes settled
    for (auto _ : estado) c.cuadro();
}
// 0: the home screen alone; 1: history open, no query; 2: with a query.
BENCHMARK(BM_CuadroHistorial)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
