// Encoding and decoding throughput of the session messages and of a
// full-screen update (510 tiles of about 3 KB, a 1440×900 screen at 64×64).
#include "captura/cuadro.hpp"
#include "proto/mensaje.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace brinvel;

namespace {

std::vector<Mensaje> mezcla() {
    std::vector<Mensaje> v;
    for (int i = 0; i < 100; ++i) {
        v.push_back(Movimiento{0.001f * i, 0.5f});
        v.push_back(Boton{BotonRaton::primario, i % 2 == 0, 0.25f, 0.75f});
        v.push_back(Rueda{-1, 3});
        v.push_back(Tecla{tecla::Caracter{U'é'}, true});
        v.push_back(Modificadores{true, false, false, true});
        v.push_back(Chat{"¿Puedes abrir la configuración de red, por favor?"});
        v.push_back(Portapapeles{std::string(400, 'x')});
        v.push_back(RespuestaComando{static_cast<uint32_t>(i), std::string(2000, 'l'), 0});
    }
    v.push_back(Saludo{2, "Técnico", "AbC234", 16384, "5qmEmmTLYD8m"});
    v.push_back(Aceptacion{"Equipo", {Pantalla{"Display 1", 1440, 900, true}}, true, true, true, "macos", false});
    return v;
}

CuadroPantalla cuadro_completo() {
    std::mt19937 azar(7);
    CuadroPantalla c{1440, 900, {}, PunteroCuadro{0.5f, 0.5f}};
    for (uint32_t y = 0; y < 900; y += 64)
        for (uint32_t x = 0; x < 1440; x += 64) {
            Mosaico m{x, y, std::vector<uint8_t>(2800 + azar() % 400)};
            for (auto& b : m.jpeg) b = static_cast<uint8_t>(azar());
            c.mosaicos.push_back(std::move(m));
        }
    c.mosaicos.resize(510, c.mosaicos.back());
    return c;
}

void BM_codificar_mezcla(benchmark::State& st) {
    auto mensajes = mezcla();
    size_t bytes = 0;
    std::vector<uint8_t> b;
    for (auto _ : st) {
        for (const auto& m : mensajes) {
            b.clear();
            codificar_en(b, m);
            bytes += b.size();
            benchmark::DoNotOptimize(b.data());
        }
    }
    st.SetBytesProcessed(static_cast<int64_t>(bytes));
    st.counters["mensajes/s"] =
        benchmark::Counter(static_cast<double>(mensajes.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_codificar_mezcla);

void BM_decodificar_mezcla(benchmark::State& st) {
    std::vector<std::vector<uint8_t>> cuerpos;
    for (const auto& m : mezcla()) cuerpos.push_back(codificar(m));
    size_t bytes = 0;
    for (auto _ : st) {
        for (const auto& c : cuerpos) {
            auto m = decodificar<Mensaje>(c);
            benchmark::DoNotOptimize(m);
            bytes += c.size();
        }
    }
    st.SetBytesProcessed(static_cast<int64_t>(bytes));
    st.counters["mensajes/s"] =
        benchmark::Counter(static_cast<double>(cuerpos.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_decodificar_mezcla);

void BM_codificar_cuadro(benchmark::State& st) {
    auto c = cuadro_completo();
    std::vector<uint8_t> b;
    size_t bytes = 0;
    for (auto _ : st) {
        b.clear();
        codificar_en(b, c);
        bytes += b.size();
        benchmark::DoNotOptimize(b.data());
    }
    st.SetBytesProcessed(static_cast<int64_t>(bytes));
    st.counters["cuadros/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_codificar_cuadro);

void BM_decodificar_cuadro(benchmark::State& st) {
    auto cuerpo = codificar(cuadro_completo());
    for (auto _ : st) {
        auto c = decodificar<CuadroPantalla>(cuerpo);
        benchmark::DoNotOptimize(c);
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * cuerpo.size()));
    st.counters["cuadros/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_decodificar_cuadro);

}  // namespace
