// A flood of incoming connections from fresh keys through the real relay
// server on loopback: the helped computer runs in a process of its own (this
// program again, running only LadoAyudado), so its memory is measured alone.
// What a connection costs before its greeting is bounded, that memory is
// given back, and an honest technician still reaches the person meanwhile.
#include "apoyo/dos_equipos.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/relevo_prueba.hpp"
#include "asincronia/limite.hpp"
#include "nodo/nodo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <fstream>
#include <future>
#include <malloc.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

using namespace brinvel;
using namespace prueba;
namespace asio = boost::asio;

namespace {

constexpr int CONEXIONES = 3000;
constexpr int A_LA_VEZ = 128;  // dialers running together
// The flood's own bounds, and what the helped side may spend and keep.
constexpr auto DURACION_MAXIMA = std::chrono::seconds(120);
constexpr long CRECIMIENTO_MAXIMO_KB = 64 * 1024;
// Kept once the flood's connections are gone: what the helped side may hold
// above its start, at the latest DEVOLUCION after the last of them went. A
// silent dialer is known gone only at its greeting deadline, so the last ones
// may be held until nodo::PLAZO_SALUDO after the flood.
constexpr long RETENIDO_MAXIMO_KB = 10 * 1024;
constexpr auto DEVOLUCION = std::chrono::seconds(10);
// Memory is judged over a span of readings, not by one that happens to pass.
constexpr auto VENTANA_MEMORIA = std::chrono::seconds(5);
constexpr auto ENTRE_LECTURAS = std::chrono::milliseconds(100);

const char* const VAR_RELEVO = "BRINVEL_PRUEBA_AYUDADO_RELEVO";
const char* const VAR_SALIDA = "BRINVEL_PRUEBA_AYUDADO_SALIDA";
const char* const VAR_CA = "BRINVEL_PRUEBA_AYUDADO_CA";

// The test CA: this program's, or in the helped side's process its parent's.
std::string ca() {
    const char* heredada = std::getenv(VAR_CA);
    return heredada ? std::string(heredada) : (certificados() / "ca.pem").string();
}

nodo::Secreto secreto_nuevo() {
    auto l = llave_nueva();
    nodo::Secreto s;
    std::copy(l.semilla().begin(), l.semilla().end(), s.begin());
    return s;
}

Resultado<std::shared_ptr<nodo::Nodo>> nodo_real(asio::any_io_executor ex, const nodo::Secreto& s,
                                                 const std::string& url, bool solo_relevo) {
    nodo::OpcionesNodo op;
    op.ca_extra = ca();
    op.mapear_puertos = false;
    op.solo_relevo = solo_relevo;
    op.exigir_saludo = true;
    return nodo::Nodo::crear(std::move(ex), s, {std::string(ALPN)}, nodo::DireccionRelevo{url, 0, 0}, op);
}

long rss_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string linea;
    while (std::getline(f, linea))
        if (linea.starts_with("VmRSS:")) return std::stol(linea.substr(6));
    return -1;
}

// The middle of `lecturas`.
long mediana(std::vector<long> lecturas) {
    if (lecturas.empty()) return -1;
    auto medio = lecturas.begin() + lecturas.size() / 2;
    std::nth_element(lecturas.begin(), medio, lecturas.end());
    return *medio;
}

// The resident memory of `pid` over a span: the median of its readings.
long rss_estable_kb(pid_t pid) {
    std::vector<long> lecturas;
    for (auto fin = std::chrono::steady_clock::now() + VENTANA_MEMORIA; std::chrono::steady_clock::now() < fin;) {
        lecturas.push_back(rss_kb(pid));
        std::this_thread::sleep_for(ENTRE_LECTURAS);
    }
    return mediana(std::move(lecturas));
}

// The helped side, seen from outside: the lines it writes.
struct Ayudado {
    pid_t pid = -1;
    std::filesystem::path salida;

    ~Ayudado() {
        if (pid <= 0) return;
        // Asked to end; killed when it does not within the bound.
        escribir(salida.string() + ".fin", "");
        const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (::waitpid(pid, nullptr, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > fin) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::error_code e;
        std::filesystem::remove(salida, e);
        std::filesystem::remove(salida.string() + ".fin", e);
    }
    // The last value of a "name value" line.
    std::optional<std::string> ultimo(const std::string& nombre) const {
        std::istringstream f(leer(salida));
        std::optional<std::string> v;
        std::string linea;
        while (std::getline(f, linea))
            if (linea.starts_with(nombre + " ")) v = linea.substr(nombre.size() + 1);
        return v;
    }
};

bool lanzar_ayudado(Ayudado& a, const std::string& url, const std::filesystem::path& salida) {
    a.salida = salida;
    std::vector<std::string> entorno;
    for (char** e = environ; *e; ++e) entorno.emplace_back(*e);
    entorno.push_back(std::string(VAR_RELEVO) + "=" + url);
    entorno.push_back(std::string(VAR_SALIDA) + "=" + salida.string());
    entorno.push_back(std::string(VAR_CA) + "=" + ca());
    std::vector<char*> env;
    for (auto& e : entorno) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> orden;
    // A profiler may run the helped side (for a person looking into its memory).
    if (const char* envoltura = std::getenv("BRINVEL_PRUEBA_AYUDADO_ENVOLTURA")) {
        std::istringstream partes(envoltura);
        for (std::string p; partes >> p;) orden.push_back(p);
    }
    orden.push_back(std::filesystem::read_symlink("/proc/self/exe").string());
    orden.push_back("--gtest_filter=Entrantes.LadoAyudado");
    std::vector<char*> argv;
    for (auto& o : orden) argv.push_back(o.data());
    argv.push_back(nullptr);
    return ::posix_spawnp(&a.pid, argv[0], nullptr, nullptr, argv.data(), env.data()) == 0;
}

// One attacker: a fresh key that dials and leaves at once. True when dialled.
asio::awaitable<bool> marcar_y_marcharse(std::string url, LlavePublica destino) {
    auto n = nodo_real(co_await asio::this_coro::executor, secreto_nuevo(), url, true);
    if (!n) co_return false;
    auto en_linea = (*n)->esperar_en_linea();
    bool ok = co_await con_limite(std::chrono::seconds(10), std::move(en_linea));
    if (ok) {
        auto marcar = (*n)->marcar(nodo::DireccionNodo{destino, url}, std::string(ALPN));
        auto c = co_await con_limite(std::chrono::seconds(10), std::move(marcar));
        ok = c && *c;
    }
    auto cerrar = (*n)->cerrar();
    (void)co_await con_limite(std::chrono::seconds(5), std::move(cerrar));
    co_return ok;
}

}  // namespace

// The helped computer of the flood, in its own process; skipped when run alone.
TEST(Entrantes, LadoAyudado) {
    const char* url = std::getenv(VAR_RELEVO);
    const char* salida = std::getenv(VAR_SALIDA);
    if (!url || !salida) GTEST_SKIP() << "sólo como proceso de la prueba de inundación";
    EntornoAislado aislado;
    Runtime rt{4};
    Equipo equipo;
    auto n = nodo_real(rt.ejecutor(), equipo.secreto(), url, false);
    ASSERT_TRUE(n) << n.error().mostrar();
    equipo.real = *n;
    TiemposRed t;  // the product's waits, but a short look for a direct path
    t.ruta_directa = std::chrono::milliseconds(1000);
    equipo.arrancar(rt, t);
    std::ofstream f(salida);
    ASSERT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return e.equipo.en_linea == 1; }); }, 30s));
    f << "direccion " << equipo.direccion() << std::endl;
    std::string clave;
    std::optional<Instante> solicitud;
    const std::filesystem::path fin = std::string(salida) + ".fin";
    auto siguiente_heap = std::chrono::steady_clock::now();
    for (;;) {
        if (std::filesystem::exists(fin)) break;
        if (std::chrono::steady_clock::now() >= siguiente_heap) {
            auto mi = mallinfo2();
            f << "heap " << mi.uordblks / 1024 << " KB en uso, " << (mi.arena + mi.hblkhd) / 1024 << " KB pedidos, "
              << mi.fordblks / 1024 << " KB libres" << std::endl;
            siguiente_heap += std::chrono::seconds(1);
        }
        auto [k, s] = equipo.leer([](Estado& e) {
            return std::make_pair(e.equipo.clave, e.sesiones.solicitud
                                                      ? std::optional<Instante>(e.sesiones.solicitud->creada)
                                                      : std::nullopt);
        });
        if (k != clave) f << "clave " << (clave = k) << std::endl;
        if (s && s != solicitud) f << "solicitud " << s->time_since_epoch().count() << std::endl;
        solicitud = s;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    correr(rt, con_limite(std::chrono::seconds(5), equipo.real->cerrar()));
    rt.detener();
}

TEST(Entrantes, TresMilConexionesDeLlavesNuevas) {
    EntornoAislado aislado;
    // The dialers trust the test CA alone: the system's store, read for every
    // fresh relay client, would cost more than the flood itself.
    aislado.fijar("SSL_CERT_FILE", ca());
    aislado.fijar("SSL_CERT_DIR", "/nonexistent");
    OpcionesRelevo o;
    o.escuchar = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0);
    o.certificado = (certificados() / "servidor.pem").string();
    o.llave = (certificados() / "servidor.key").string();
    o.puerto_stun = 0;
    o.puerto_stun2 = 0;
    o.registrar = false;
    o.maximo_por_cliente = 2 * CONEXIONES;  // every dialer comes from 127.0.0.1
    o.aperturas_rafaga = SIN_FRENO_APERTURAS;
    auto creado = ServidorRelevo::crear(std::move(o));
    ASSERT_TRUE(creado) << creado.error().mostrar();
    auto relevo = std::move(*creado);
    relevo->iniciar();
    const std::string url = url_relevo(*relevo);

    Ayudado ayudado;
    ASSERT_TRUE(lanzar_ayudado(
        ayudado, url, std::filesystem::temp_directory_path() / ("brinvel-ayudado-" + std::to_string(::getpid()))));
    ASSERT_TRUE(esperar_que([&] { return ayudado.ultimo("direccion").has_value(); }, 60s));
    auto direccion = leer_direccion(*ayudado.ultimo("direccion"));
    ASSERT_TRUE(direccion);

    Runtime rt{4};
    Equipo tecnico;
    {
        auto n = nodo_real(rt.ejecutor(), tecnico.secreto(), url, false);
        ASSERT_TRUE(n) << n.error().mostrar();
        tecnico.real = *n;
        tecnico.arrancar(rt);
        ASSERT_TRUE(esperar_que([&] { return tecnico.leer([](Estado& e) { return e.equipo.en_linea == 1; }); }, 30s));
    }
    const long inicio_kb = rss_estable_kb(ayudado.pid);
    const std::string heap_inicio = ayudado.ultimo("heap").value_or("");
    ASSERT_GT(inicio_kb, 0);

    std::atomic<int> lanzadas{0}, marcadas{0}, terminadas{0};
    std::vector<std::future<void>> trabajadores;
    const auto comienzo = std::chrono::steady_clock::now();
    for (int i = 0; i < A_LA_VEZ; ++i)
        trabajadores.push_back(asio::co_spawn(
            rt.ejecutor(),
            [&]() -> asio::awaitable<void> {
                while (lanzadas.fetch_add(1) < CONEXIONES) {
                    if (co_await marcar_y_marcharse(url, *direccion)) ++marcadas;
                    ++terminadas;
                }
            },
            asio::use_future));

    long maximo_kb = inicio_kb;
    auto medir = [&] { maximo_kb = std::max(maximo_kb, rss_kb(ayudado.pid)); };
    // The honest technician comes once the flood is well under way.
    ASSERT_TRUE(esperar_que(
        [&] {
            medir();
            return terminadas >= CONEXIONES / 5;
        },
        DURACION_MAXIMA));
    // It is shown while the flood still runs: it did not wait for the end of it.
    // (How soon it shows is measured in bench/entrantes.cpp.)
    auto t = tecnico.conectar(rt, direccion_de_llave(*direccion), *ayudado.ultimo("clave"));
    int terminadas_al_verla = -1;
    const bool vista = esperar_que(
        [&] {
            medir();
            if (!ayudado.ultimo("solicitud")) return false;
            terminadas_al_verla = terminadas;
            return true;
        },
        DURACION_MAXIMA);
    const bool a_tiempo = esperar_que(
        [&] {
            medir();
            return terminadas >= CONEXIONES;
        },
        DURACION_MAXIMA);
    const auto duracion = std::chrono::steady_clock::now() - comienzo;
    medir();
    ASSERT_TRUE(a_tiempo) << "la inundación no terminó: " << terminadas << " de " << CONEXIONES;
    for (auto& f : trabajadores) f.wait();

    // Memory given back once every connection is gone, the honest one too:
    // within the bound over a whole span of readings, the span ending at the
    // latest DEVOLUCION after the flood's last connections reached their
    // greeting deadline (a loaded machine may take longer: the wait is
    // generous, the bound is not).
    correr(rt, con_limite(std::chrono::seconds(5), tecnico.real->cerrar()));
    const auto fin_inundacion = std::chrono::steady_clock::now();
    const size_t por_ventana = size_t(VENTANA_MEMORIA / ENTRE_LECTURAS);
    std::deque<long> ventana;
    long final_kb = -1;
    for (auto limite = fin_inundacion + nodo::PLAZO_SALUDO + DEVOLUCION + std::chrono::seconds(60);
         std::chrono::steady_clock::now() < limite; std::this_thread::sleep_for(ENTRE_LECTURAS)) {
        ventana.push_back(rss_kb(ayudado.pid));
        if (ventana.size() > por_ventana) ventana.pop_front();
        if (ventana.size() < por_ventana) continue;
        final_kb = mediana({ventana.begin(), ventana.end()});
        if (final_kb - inicio_kb <= RETENIDO_MAXIMO_KB) break;
    }
    const auto devuelto_en = std::chrono::steady_clock::now() - fin_inundacion;
    auto ms = [](auto d) {
        return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    std::printf(
        "%d conexiones (%d marcadas) en %lld ms; RSS del ayudado: %ld KB al inicio (mediana), máximo %ld KB (+%ld), "
        "%ld KB después (mediana de una ventana, +%ld, a los %lld ms); solicitud del técnico mostrada con %d "
        "conexiones "
        "terminadas\n",
        CONEXIONES, marcadas.load(), ms(duracion), inicio_kb, maximo_kb, maximo_kb - inicio_kb, final_kb,
        final_kb - inicio_kb, ms(devuelto_en), terminadas_al_verla);
    std::printf("montículo del ayudado: al inicio %s; después %s\n", heap_inicio.c_str(),
                ayudado.ultimo("heap").value_or("").c_str());
    EXPECT_TRUE(vista) << "la solicitud del técnico nunca se mostró";
    EXPECT_LT(terminadas_al_verla, CONEXIONES) << "la solicitud esperó a que terminara la inundación";
    EXPECT_LT(maximo_kb - inicio_kb, CRECIMIENTO_MAXIMO_KB);
    EXPECT_LE(final_kb - inicio_kb, RETENIDO_MAXIMO_KB);

    rt.detener();
    relevo->detener();
}
