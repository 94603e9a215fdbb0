// Characters lost when a 70-character text is typed through the control
// thread into a program that looks keys up 100 ms late and into a Tk entry,
// over 10 runs each (a fresh program and a fresh thread per run). The count
// is what `Texto` should have typed and did not arrive (by the longest
// common subsequence), summed over the runs.
//
// Typing rate: 10,000 characters in one `Texto` into a GTK 3 and a Tk
// field, from the message to the whole text in the field: Cyrillic under a
// Spanish layout (every character on a borrowed key code, far more distinct
// ones than spare codes) beside its anchor, Spanish text that the layout's
// own keys type. Also whether the map is the one from before once the
// session ends.
#include <gtest/gtest.h>

#include "apoyo/entrada_gtk.hpp"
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
    if (esperado == llegado) return 0;
    // Two rows of the table: long texts too.
    std::vector<size_t> previa(llegado.size() + 1, 0), fila(llegado.size() + 1, 0);
    for (size_t i = 1; i <= esperado.size(); ++i) {
        for (size_t j = 1; j <= llegado.size(); ++j)
            fila[j] = esperado[i - 1] == llegado[j - 1] ? previa[j - 1] + 1 : std::max(previa[j], fila[j - 1]);
        std::swap(previa, fila);
    }
    return esperado.size() - previa[llegado.size()];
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

// ---- Typing rate ----------------------------------------------------------

constexpr size_t CARACTERES_RITMO = 10'000;
// Generous: the slowest typing seen took 10 minutes for this much text.
constexpr auto PLAZO_RITMO = std::chrono::minutes(20);

std::string repetir_hasta(const std::u32string& base, size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i) brinvel::agregar_utf8(r, base[i % base.size()]);
    return r;
}

std::string cirilico() {
    std::u32string base;
    for (char32_t c = U'А'; c <= U'я'; ++c) base += c;
    base += U' ';
    return repetir_hasta(base, CARACTERES_RITMO);
}

// Only what the Spanish layout's keys type, with or without Shift.
std::string espanol() { return repetir_hasta(U"Año, niño, señor; ¿pequeño? ¡ESPAÑA! 1234 º ª ç ", CARACTERES_RITMO); }

template <class Campo>
void ritmo(benchmark::State& estado, std::string (*texto)()) {
    prueba::ServidorX x;
    if (!Campo::disponible()) {
        estado.SkipWithError("falta el módulo de Python del campo");
        return;
    }
    if (prueba::ejecutar({"setxkbmap", "-layout", "es"}) != 0) {
        estado.SkipWithError("falta setxkbmap");
        return;
    }
    const std::string t = texto();
    Display* d = XOpenDisplay(nullptr);
    const auto antes = prueba::mapa_teclado(d);
    double segundos = 0;
    size_t perdidos_total = 0;
    for (auto _ : estado) {
        Campo campo;
        if (!campo.esperar_listo()) {
            estado.SkipWithError("el campo no tomó el foco");
            break;
        }
        auto [emisor, receptor] = brinvel::cola_control();
        std::thread hilo([r = std::move(receptor)]() mutable { brinvel::hilo_control(std::move(r)); });
        const auto inicio = std::chrono::steady_clock::now();
        emisor.enviar(brinvel::Texto{t});
        // Until the whole text is there, or it stops changing short of it.
        std::string llegado = campo.texto(), previo = llegado;
        auto cambio = std::chrono::steady_clock::now();
        while (llegado != t && std::chrono::steady_clock::now() - inicio < PLAZO_RITMO &&
               std::chrono::steady_clock::now() - cambio < 10 * QUIETO) {
            std::this_thread::sleep_for(5ms);
            llegado = campo.texto();
            if (llegado != previo) {
                previo = llegado;
                cambio = std::chrono::steady_clock::now();
            }
        }
        segundos = std::chrono::duration<double>(cambio - inicio).count();
        estado.SetIterationTime(segundos);
        perdidos_total += perdidos(a_utf32(t), a_utf32(llegado));
        emisor = brinvel::EmisorControl();
        hilo.join();
    }
    estado.counters["caracteres_por_s"] = double(CARACTERES_RITMO) / segundos;
    estado.counters["perdidos"] = double(perdidos_total);
    estado.counters["mapa_restaurado"] = prueba::mapa_teclado(d) == antes ? 1 : 0;
    XCloseDisplay(d);
}
void BM_RitmoGtk(benchmark::State& estado, std::string (*texto)()) { ritmo<prueba::EntradaGtk>(estado, texto); }
void BM_RitmoTk(benchmark::State& estado, std::string (*texto)()) { ritmo<prueba::EntradaTk>(estado, texto); }
BENCHMARK_CAPTURE(BM_RitmoGtk, cirilico, cirilico)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RitmoGtk, espanol_ancla, espanol)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RitmoTk, cirilico, cirilico)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RitmoTk, espanol_ancla, espanol)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
