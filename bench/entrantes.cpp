// An honest technician's wait, from "Conectar" to the request on the helped
// computer's screen, while one attacking endpoint runs a crowd of dial loops
// that hold every connection without a stream until the helped side closes
// it. Anchor: the same wait without the attack, in the same run. Real
// endpoints with the program's own places and deadlines, and the real relay
// on loopback with its per-address slowing off (the attacker's connections
// stand for many addresses, the endpoint's own share is what is measured).
#include "apoyo/atacantes.hpp"
#include "apoyo/dos_equipos.hpp"
#include "apoyo/relevo_prueba.hpp"
#include "asincronia/limite.hpp"
#include "nodo/nodo.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <future>

using namespace brinvel;
using namespace prueba;
namespace asio = boost::asio;

namespace {

constexpr int INTENTOS = 5;

// `lazos` dial loops from one endpoint (none: the anchor), then INTENTOS
// honest requests one after another: the waits in ms, or none when one never came.
// `ocupadas`: the most connections the loops held when a request began.
std::optional<std::vector<double>> medir(int lazos, int& ocupadas) {
    Runtime rt{4};
    auto relevo = servidor_relevo(certificados());
    if (!relevo) return std::nullopt;
    Equipo equipo, tecnico;
    auto hacer = [&](const nodo::Secreto& s, bool solo_relevo) {
        return nodo_en_relevo(rt.ejecutor(), s, *relevo, certificados(), solo_relevo);
    };
    auto a = hacer(equipo.secreto(), false), b = hacer(tecnico.secreto(), false), x = hacer(secreto_nuevo(), true);
    if (!a || !b || !x) return std::nullopt;
    equipo.real = *a;
    tecnico.real = *b;
    TiemposRed producto;
    equipo.arrancar(rt, producto);
    tecnico.arrancar(rt, producto);
    auto en_linea = [](Equipo& e) { return e.leer([](Estado& s) { return s.equipo.en_linea == 1; }); };
    if (!esperar_que([&] { return en_linea(equipo) && en_linea(tecnico) && (*x)->en_linea(); }, 30s))
        return std::nullopt;

    auto fin = std::make_shared<std::atomic<bool>>(false);
    auto tenidas = std::make_shared<std::atomic<int>>(0);
    std::vector<std::future<void>> ocupantes;
    for (int i = 0; i < lazos; ++i)
        ocupantes.push_back(
            asio::co_spawn(rt.ejecutor(), ocupar_plazas(*x, equipo.llave.publica(), tenidas, fin), asio::use_future));
    // Let the loops take every place and their deadlines start passing.
    if (lazos > 0) std::this_thread::sleep_for(std::chrono::seconds(12));

    std::vector<double> v;
    std::optional<Instante> anterior;
    for (int i = 0; i < INTENTOS; ++i) {
        ocupadas = std::max(ocupadas, tenidas->load());
        const auto inicio = std::chrono::steady_clock::now();
        auto clave = equipo.leer([](Estado& e) { return e.equipo.clave; });
        auto t = tecnico.conectar(rt, equipo.direccion(), clave, producto);
        std::optional<Instante> creada;
        auto nueva = [&] {
            creada = equipo.leer([](Estado& e) {
                return e.sesiones.solicitud ? std::optional(e.sesiones.solicitud->creada) : std::nullopt;
            });
            return creada && creada != anterior;
        };
        if (!esperar_que(nueva, 60s)) return std::nullopt;
        v.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - inicio).count());
        anterior = creada;
        responder(rt, equipo, std::nullopt, false, 20s);
        esperar_que([&] { return tecnico.leer([](Estado& e) { return !e.sesiones.fase.texto(); }); }, 30s);
    }
    *fin = true;
    correr(rt, con_limite(std::chrono::seconds(5), (*x)->cerrar()));
    for (auto& o : ocupantes) o.wait();
    for (auto* e : {&equipo, &tecnico}) correr(rt, con_limite(std::chrono::seconds(5), e->real->cerrar()));
    rt.detener();
    relevo->detener();
    return v;
}

void BM_SolicitudBajoLazosDeMarcado(benchmark::State& estado) {
    for (auto _ : estado) {
        int ocupadas = 0;
        auto v = medir(static_cast<int>(estado.range(0)), ocupadas);
        if (!v) {
            estado.SkipWithError("una solicitud no llegó");
            return;
        }
        std::sort(v->begin(), v->end());
        estado.counters["mediana_ms"] = (*v)[v->size() / 2];
        estado.counters["maximo_ms"] = v->back();
        estado.counters["conexiones_del_atacante"] = ocupadas;
    }
}
// 0: the anchor, without the attack.
BENCHMARK(BM_SolicitudBajoLazosDeMarcado)
    ->Arg(0)
    ->Arg(200)
    ->Arg(1000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
