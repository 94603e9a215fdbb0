// Characters lost when a 70-character text is typed through the control
// thread into a program that looks keys up 100 ms late and into a Tk entry,
// over 10 runs each (a fresh program and a fresh thread per run). The count
// is what `Texto` should have typed and did not arrive (by the longest
// common subsequence), summed over the runs.
#include <gtest/gtest.h>

#include "apoyo/entrada_tk.hpp"
#include "apoyo/servidor_x.hpp"
#include "base/utf8.hpp"
#include "control/control.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "apoyo/cliente_teclas.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int CORRIDAS = 10;
// A text stops changing for this long: it has arrived, or what is missing never will.
constexpr auto QUIETO = 1500ms;
constexpr auto PLAZO = 20s;

const std::string TEXTO = "Año: ñandú, €50 — ¿sí? Ünïcödé ΑΒΓ абв ǅ ĳ ŵ 😀 fin del texto de prueba";

std::u32string a_utf32(const std::string& s) {
    std::u32string r;
    std::span<const uint8_t> resto(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    while (!resto.empty()) {
        char32_t c = 0;
        const size_t n = brinvel::primer_caracter(resto, c);
        resto = resto.subspan(n ? n : 1);
        r += c;
    }
    return r;
}

size_t perdidos(const std::u32string& esperado, const std::u32string& llegado) {
    std::vector<std::vector<size_t>> t(esperado.size() + 1, std::vector<size_t>(llegado.size() + 1, 0));
    for (size_t i = 1; i <= esperado.size(); ++i)
        for (size_t j = 1; j <= llegado.size(); ++j)
            t[i][j] = esperado[i - 1] == llegado[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return esperado.size() - t[esperado.size()][llegado.size()];
}

// Waits until `leer` stops changing; its last value.
std::u32string asentado(const std::function<std::u32string()>& leer) {
    const auto fin = std::chrono::steady_clock::now() + PLAZO;
    std::u32string antes = leer();
    auto cambio = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < fin) {
        std::this_thread::sleep_for(20ms);
        auto ahora = leer();
        if (ahora != antes) {
            antes = ahora;
            cambio = std::chrono::steady_clock::now();
        } else if (!antes.empty() && std::chrono::steady_clock::now() - cambio >= QUIETO) {
            break;
        }
    }
    return antes;
}

// One session's control thread that types TEXTO; `leer` tells what arrived.
size_t una_corrida(const std::function<std::u32string()>& leer) {
    auto [emisor, receptor] = brinvel::cola_control();
    std::thread hilo([r = std::move(receptor)]() mutable { brinvel::hilo_control(std::move(r)); });
    emisor.enviar(brinvel::Texto{TEXTO});
    const auto llegado = asentado(leer);
    emisor = brinvel::EmisorControl();
    hilo.join();
    return perdidos(a_utf32(TEXTO), llegado);
}

void BM_PerdidosClienteLento(benchmark::State& estado) {
    prueba::ServidorX x;
    size_t total = 0, con_perdidas = 0;
    for (auto _ : estado) {
        for (int i = 0; i < CORRIDAS; ++i) {
            prueba::ClienteTeclas cliente(100ms);
            const size_t n = una_corrida([&] { return cliente.texto(); });
            total += n;
            con_perdidas += n > 0;
        }
    }
    estado.counters["perdidos"] = double(total);
    estado.counters["corridas_con_perdidas"] = double(con_perdidas);
}
BENCHMARK(BM_PerdidosClienteLento)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PerdidosTk(benchmark::State& estado) {
    prueba::ServidorX x;
    if (!prueba::EntradaTk::disponible()) {
        estado.SkipWithError("falta python3-tk");
        return;
    }
    size_t total = 0, con_perdidas = 0;
    for (auto _ : estado) {
        for (int i = 0; i < CORRIDAS; ++i) {
            prueba::EntradaTk tk;
            if (!tk.esperar_listo()) continue;
            const size_t n = una_corrida([&] { return a_utf32(tk.texto()); });
            total += n;
            con_perdidas += n > 0;
        }
    }
    estado.counters["perdidos"] = double(total);
    estado.counters["corridas_con_perdidas"] = double(con_perdidas);
}
BENCHMARK(BM_PerdidosTk)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
