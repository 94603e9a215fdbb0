// From "Conectar" with a code to the request on the helped computer's screen,
// over real endpoints, the real relay and the real directory on loopback.
// Reports p50/p99 and the split: lookup and dial, direct-path wait and
// greeting, greeting to request; also the first connection of two fresh
// endpoints and a relay-only run (its 4 s direct-path wait is by design).
#include "apoyo/certificados.hpp"
#include "apoyo/directorio_prueba.hpp"
#include "apoyo/relevo_prueba.hpp"
#include "asincronia/limite.hpp"
#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "directorio/cliente.hpp"
#include "dobles/contexto_falso.hpp"
#include "nodo/nodo.hpp"
#include "red/conectar.hpp"
#include "red/inicio.hpp"
#include "tls/confianza.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <sodium.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

using namespace brinvel;
using RelojBanco = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

// The technician's phase changes and the helped side's request, as the screens would see them.
struct Marcas {
    std::mutex m;
    std::optional<RelojBanco::time_point> abriendo, esperando, solicitud;
    void limpiar() {
        std::lock_guard l(m);
        abriendo.reset();
        esperando.reset();
        solicitud.reset();
    }
};

struct Instancia {
    std::shared_ptr<prueba::ContextoFalso> contexto = std::make_shared<prueba::ContextoFalso>();
    Compartido c{estado_inicial(RelojBanco::now()), contexto};
    std::optional<LlaveSecreta> llave;
    std::shared_ptr<nodo::Nodo> nodo;
    prueba::CarpetaTemporal carpeta{"bench-red"};  // outlives the task that writes in it
    TareaPropia tarea;
};

struct Banco {
    Runtime rt{4};
    std::unique_ptr<ServidorRelevo> relevo = prueba::servidor_relevo(prueba::certificados());
    prueba::DirectorioDePrueba directorio{prueba::certificados(), 1u << 30};
    Marcas marcas;

    Banco() { fijar_ca_extra_http((prueba::certificados() / "ca.pem").string()); }

    std::unique_ptr<Instancia> instancia(bool solo_relevo, bool equipo) {
        auto i = std::make_unique<Instancia>();
        std::array<uint8_t, 32> s;
        randombytes_buf(s.data(), s.size());
        i->llave.emplace(std::span<const uint8_t, 32>(s));
        auto n = prueba::nodo_en_relevo(rt.ejecutor(), s, *relevo, prueba::certificados(), solo_relevo);
        if (!n) std::abort();
        i->nodo = *n;
        Compartido* c = &i->c;
        i->contexto->compartido = c;
        if (equipo) {
            i->contexto->al_repintar = [this, c] {
                bool hay =
                    con_estado(*c, [](Estado& e) { return e.sesiones.solicitud && e.sesiones.solicitud->respuesta; });
                std::lock_guard l(marcas.m);
                if (hay && !marcas.solicitud) marcas.solicitud = RelojBanco::now();
            };
        } else {
            i->contexto->al_repintar = [this, c] {
                auto f = con_estado(
                    *c, [](Estado& e) { return e.sesiones.fase.texto() ? *e.sesiones.fase.texto() : std::string(); });
                std::lock_guard l(marcas.m);
                if (f == "Abriendo conexión directa…" && !marcas.abriendo) marcas.abriendo = RelojBanco::now();
                if (f == "Esperando que la persona del equipo acepte…" && !marcas.esperando)
                    marcas.esperando = RelojBanco::now();
            };
        }
        OpcionesRed o;
        o.servicios.nombre_equipo = [] { return std::string("Equipo de banco"); };
        o.servicios.listar_pantallas = [] { return std::vector<Pantalla>{}; };
        o.registro.carpeta = i->carpeta.ruta;
        i->tarea = TareaPropia(lanzar(rt.ejecutor(), arrancar_red(i->nodo, *i->llave, directorio.base(), i->c, rt, o)));
        return i;
    }

    static bool esperar(const std::function<bool()>& f, std::chrono::milliseconds limite = 30s) {
        auto fin = RelojBanco::now() + limite;
        while (!f()) {
            if (RelojBanco::now() > fin) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // One attempt: the time to the request, and the person refuses.
    struct Medida {
        double total_ms = 0, marcado_ms = 0, ruta_ms = 0, solicitud_ms = 0;
        bool directa = false;
    };
    std::optional<Medida> intento(Instancia& tecnico, Instancia& equipo, const std::string& codigo) {
        marcas.limpiar();
        auto clave = con_estado(equipo.c, [](Estado& e) { return e.equipo.clave; });
        const auto t0 = RelojBanco::now();
        OpcionesConexion op;
        op.servicios = ServiciosSesion{};
        PeticionConexion p;
        p.destino = codigo;
        p.tecnico = "Banco";
        p.clave = clave;
        p.url = directorio.base();
        Tarea t = lanzar(rt.ejecutor(), conectar_por_codigo(std::move(p), tecnico.nodo, tecnico.c, rt, std::move(op)));
        if (!esperar([&] {
                std::lock_guard l(marcas.m);
                return marcas.solicitud.has_value();
            }))
            return std::nullopt;
        Medida m;
        {
            std::lock_guard l(marcas.m);
            auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
            m.total_ms = ms(*marcas.solicitud - t0);
            if (marcas.abriendo) m.marcado_ms = ms(*marcas.abriendo - t0);
            if (marcas.abriendo && marcas.esperando) m.ruta_ms = ms(*marcas.esperando - *marcas.abriendo);
            if (marcas.esperando) m.solicitud_ms = ms(*marcas.solicitud - *marcas.esperando);
        }
        con_estado(equipo.c, [](Estado& e) {
            if (e.sesiones.solicitud && e.sesiones.solicitud->respuesta) {
                auto emisor = std::move(*e.sesiones.solicitud->respuesta);
                e.sesiones.solicitud->respuesta.reset();
                (void)std::move(emisor).enviar(RespuestaSolicitud());
            }
        });
        esperar([&] {
            return con_estado(tecnico.c, [](Estado& e) { return e.sesiones.fase.es<FaseConexion::Terminada>(); }) &&
                   con_estado(equipo.c,
                              [](Estado& e) { return !e.sesiones.solicitud && !e.sesiones.reserva_entrante; });
        });
        auto textos = con_estado(tecnico.c, [](Estado& e) {
            std::vector<std::string> v;
            for (auto& a : e.avisos) v.push_back(a.texto);
            return v;
        });
        (void)textos;
        return m;
    }

    std::string codigo_registrado(Instancia& equipo) {
        esperar([&] {
            return con_estado(equipo.c, [](Estado& e) { return e.equipo.en_directorio == EnDirectorio::Activo; });
        });
        return *con_estado(equipo.c, [](Estado& e) { return e.equipo.codigo; });
    }

    void cerrar(Instancia& i) {
        auto f = boost::asio::co_spawn(rt.ejecutor(), con_limite(5s, i.nodo->cerrar()), boost::asio::use_future);
        f.wait_for(10s);
        i.tarea = TareaPropia();
    }
};

void informar(benchmark::State& estado, std::vector<Banco::Medida> v) {
    if (v.empty()) return;
    auto p = [&](auto campo, double q) {
        std::vector<double> x;
        for (auto& m : v) x.push_back(m.*campo);
        std::sort(x.begin(), x.end());
        return x[std::min(x.size() - 1, static_cast<size_t>(q * x.size()))];
    };
    estado.counters["p50_ms"] = p(&Banco::Medida::total_ms, 0.5);
    estado.counters["p99_ms"] = p(&Banco::Medida::total_ms, 0.99);
    estado.counters["consulta_y_marcado_p50_ms"] = p(&Banco::Medida::marcado_ms, 0.5);
    estado.counters["ruta_directa_y_saludo_p50_ms"] = p(&Banco::Medida::ruta_ms, 0.5);
    estado.counters["saludo_a_solicitud_p50_ms"] = p(&Banco::Medida::solicitud_ms, 0.5);
}

// Warm endpoints: the same two, one attempt after another.
void BM_CodigoASolicitud(benchmark::State& estado) {
    Banco b;
    auto equipo = b.instancia(false, true);
    auto tecnico = b.instancia(false, false);
    const auto codigo = b.codigo_registrado(*equipo);
    std::vector<Banco::Medida> v;
    int directas = 0;
    for (auto _ : estado) {
        auto m = b.intento(*tecnico, *equipo, codigo);
        if (!m) {
            estado.SkipWithError("la solicitud no llegó");
            break;
        }
        directas += m->ruta_ms < 150;  // left the wait before its second poll
        v.push_back(*m);
    }
    informar(estado, v);
    estado.counters["ruta_directa_encontrada"] = static_cast<double>(directas) / std::max<size_t>(1, v.size());
    b.cerrar(*tecnico);
    b.cerrar(*equipo);
}
BENCHMARK(BM_CodigoASolicitud)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

// One directory lookup as the connect task makes it, against one `curl`
// request for the same answer from the same server, interleaved.
double ms_desde(RelojBanco::time_point t0) {
    return std::chrono::duration<double, std::milli>(RelojBanco::now() - t0).count();
}

bool curl_una_vez(const std::string& url) {
    const std::string ca = (prueba::certificados() / "ca.pem").string();
    std::vector<std::string> a = {"curl", "-sf", "-o", "/dev/null", "--cacert", ca, url};
    std::vector<char*> argv;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int st = 0;
    return waitpid(pid, &st, 0) == pid && WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

double percentil(std::vector<double> x, double q) {
    std::sort(x.begin(), x.end());
    return x.empty() ? 0 : x[std::min(x.size() - 1, static_cast<size_t>(q * x.size()))];
}

// The directory drops idle connections soon here, as the real one does after
// 30 s: each round waits for that, then makes one lookup on a new connection
// (a person's first lookup after a while), one right after it on the same
// connection, and one `curl` run, which always starts cold. The first lookup
// of all goes to a server this process never reached before.
void BM_ConsultaDirectorio(benchmark::State& estado) {
    fijar_ca_extra_http((prueba::certificados() / "ca.pem").string());
    prueba::DirectorioDePrueba directorio{prueba::certificados(), 1u << 30, 200ms};
    std::array<uint8_t, 32> s;
    randombytes_buf(s.data(), s.size());
    const LlavePublica llave = LlaveSecreta(std::span<const uint8_t, 32>(s)).publica();
    const std::string codigo = codigo_de_llave(llave, 0);
    const int64_t ahora = prueba::DirectorioDePrueba::ahora_s();
    if (!directorio.servidor->almacen().guardar(codigo, {a_hex(llave), 0, ahora, ahora})) std::abort();
    const std::string url = directorio.base() + "/v1/equipo/" + codigo;
    auto consultar = [&](std::vector<double>& v) {
        const auto t0 = RelojBanco::now();
        const bool bien = static_cast<bool>(consultar_codigo(directorio.base(), codigo));
        v.push_back(ms_desde(t0));
        return bien;
    };
    std::vector<double> primera, fria, caliente, curl;
    if (!consultar(primera)) estado.SkipWithError("la consulta falló");
    for (auto _ : estado) {
        estado.PauseTiming();
        if (!Banco::esperar([&] { return directorio.servidor->conexiones_abiertas() == 0; })) {
            estado.SkipWithError("el directorio no cerró la conexión");
            break;
        }
        estado.ResumeTiming();
        if (!consultar(fria) || !consultar(caliente)) {
            estado.SkipWithError("la consulta falló");
            break;
        }
        estado.PauseTiming();
        const auto t0 = RelojBanco::now();
        if (!curl_una_vez(url)) {
            estado.SkipWithError("curl falló");
            break;
        }
        curl.push_back(ms_desde(t0));
        estado.ResumeTiming();
    }
    const double curl_p50 = std::max(1e-9, percentil(curl, 0.5));
    estado.counters["consulta_primera_ms"] = primera.empty() ? 0 : primera.front();
    estado.counters["consulta_fria_p50_ms"] = percentil(fria, 0.5);
    estado.counters["consulta_caliente_p50_ms"] = percentil(caliente, 0.5);
    estado.counters["curl_p50_ms"] = percentil(curl, 0.5);
    estado.counters["fria_sobre_curl"] = percentil(fria, 0.5) / curl_p50;
    estado.counters["primera_sobre_curl"] = estado.counters["consulta_primera_ms"] / curl_p50;
}
BENCHMARK(BM_ConsultaDirectorio)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

// Two endpoints that have never talked: the first connection alone.
void BM_PrimeraConexion(benchmark::State& estado) {
    Banco b;
    std::vector<Banco::Medida> v;
    for (auto _ : estado) {
        estado.PauseTiming();
        auto equipo = b.instancia(false, true);
        auto tecnico = b.instancia(false, false);
        const auto codigo = b.codigo_registrado(*equipo);
        estado.ResumeTiming();
        auto m = b.intento(*tecnico, *equipo, codigo);
        if (m) v.push_back(*m);
        estado.PauseTiming();
        b.cerrar(*tecnico);
        b.cerrar(*equipo);
        estado.ResumeTiming();
    }
    informar(estado, v);
}
BENCHMARK(BM_PrimeraConexion)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Relay only, no direct path to find: the direct-path wait runs whole.
void BM_SoloRelevo(benchmark::State& estado) {
    Banco b;
    auto equipo = b.instancia(true, true);
    auto tecnico = b.instancia(true, false);
    const auto codigo = b.codigo_registrado(*equipo);
    std::vector<Banco::Medida> v;
    for (auto _ : estado) {
        auto m = b.intento(*tecnico, *equipo, codigo);
        if (m) v.push_back(*m);
    }
    informar(estado, v);
    b.cerrar(*tecnico);
    b.cerrar(*equipo);
}
BENCHMARK(BM_SoloRelevo)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
