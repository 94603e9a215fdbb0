// The real program under Xvfb with a window manager: the processor time the
// window costs while nothing happens, read from /proc/PID/stat. Home with the
// spinner (a directory that never answers), home with the code known and
// nothing moving, and the same window iconified. Then an open session between
// two programs: a click to its injection, a screen change to the technician's
// view, the processor time each program spends on a quadrant's change and on
// one tile's (the still session's rate taken off), the Enter that sends the
// request to the request dialog, and both programs' time over a still session.
#include "apoyo/dos_programas.hpp"
#include "apoyo/sesion_abierta.hpp"
#include "captura/cuadro.hpp"
#include "cpu_proceso.hpp"

#include <benchmark/benchmark.h>

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace {

using namespace prueba;
using namespace std::chrono_literals;

constexpr auto CALENTAR = 4s;
constexpr auto MEDIR = 20s;

// Percent of one core each process used over the same `durante`.
template <size_t N>
std::array<double, N> cpu_de(const std::array<pid_t, N>& pids, std::chrono::seconds durante) {
    std::array<double, N> a{};
    for (size_t i = 0; i < N; ++i) a[i] = cpu_de_proceso_ms(pids[i]);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(durante);
    std::array<double, N> r{};
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (size_t i = 0; i < N; ++i) r[i] = 100.0 * (cpu_de_proceso_ms(pids[i]) - a[i]) / 1e3 / s;
    return r;
}
double cpu_de(pid_t pid, std::chrono::seconds durante) { return cpu_de<1>({pid}, durante)[0]; }

// A TCP port that takes connections and never says a word: the directory
// stays silent, so the code stays unknown and the spinner turns.
struct PuertoMudo {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int puerto = 0;
    PuertoMudo() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        puerto = ntohs(a.sin_port);
    }
    ~PuertoMudo() { ::close(fd); }
};

void CpuInicioConRuedita(benchmark::State& state) {
    if (falta_herramienta()) return state.SkipWithError("falta Xvfb, openbox o xdotool");
    PuertoMudo mudo;
    DosProgramas::Opciones o;
    o.programas = false;
    DosProgramas rig(o);
    if (auto e = rig.arrancar(); !e.empty()) return state.SkipWithError(e.c_str());
    // The helped side only, its directory silent.
    brinvel::Ajustes a;
    a.directorio = "https://127.0.0.1:" + std::to_string(mudo.puerto);
    escribir(rig.ayudado.datos() / "ajustes.json", brinvel::texto_ajustes(a));
    rig.arrancar_programa(rig.ayudado);
    std::this_thread::sleep_for(CALENTAR);
    double cpu = 0;
    for (auto _ : state) cpu = cpu_de(rig.ayudado.programa.pid, MEDIR);
    state.counters["cpu_nucleo_pct"] = cpu;
}
BENCHMARK(CpuInicioConRuedita)->Iterations(1)->Unit(benchmark::kSecond);

void CpuInicioQuieto(benchmark::State& state, bool minimizada) {
    if (falta_herramienta()) return state.SkipWithError("falta Xvfb, openbox o xdotool");
    DosProgramas rig;
    if (auto e = rig.arrancar(); !e.empty()) return state.SkipWithError(e.c_str());
    X11 x(rig.ayudado.pantalla());
    auto w = x.buscar(TITULO_PROGRAMA, 30s);
    if (!w) return state.SkipWithError("la ventana no apareció");
    if (minimizada && ejecutar_en(rig.ayudado.pantalla(), {"xdotool", "windowminimize", "--sync", std::to_string(*w)}) != 0)
        return state.SkipWithError("xdotool no minimizó la ventana");
    std::this_thread::sleep_for(CALENTAR);
    double cpu = 0;
    for (auto _ : state) cpu = cpu_de(rig.ayudado.programa.pid, MEDIR);
    state.counters["cpu_nucleo_pct"] = cpu;
}
BENCHMARK_CAPTURE(CpuInicioQuieto, codigo_conocido, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(CpuInicioQuieto, minimizada, true)->Iterations(1)->Unit(benchmark::kSecond);

// ---- An open session ----------------------------------------------------

constexpr int CLICS = 50;
constexpr int CAMBIOS = 20;
constexpr auto SONDEO = 5ms;  // how often the technician's view is looked at
constexpr auto QUIETA = 10s;
constexpr auto PLAZO_MEDIDA = 10s;

// The value below which `fraccion` of `v` lies, in milliseconds.
double percentil(std::vector<double> v, double fraccion) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<size_t>(std::ceil(fraccion * static_cast<double>(v.size()))) - 1;
    return v[std::min(i, v.size() - 1)];
}

double ms_desde(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Milliseconds from `t0` until `cond` held, looked at every `paso`; nothing
// when it did not within PLAZO_MEDIDA.
std::optional<double> medir_hasta(std::chrono::steady_clock::time_point t0, const std::function<bool()>& cond,
                                  std::chrono::milliseconds paso) {
    while (std::chrono::steady_clock::now() - t0 < PLAZO_MEDIDA) {
        if (cond()) return ms_desde(t0);
        std::this_thread::sleep_for(paso);
    }
    return std::nullopt;
}

// One pixel of a window, read on its own (a whole picture takes too long
// for a 5 ms poll).
uint32_t pixel(Display* d, Window w, int x, int y) {
    XImage* i = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!i) return 0;
    const uint32_t p = XGetPixel(i, 0, 0) & 0xffffff;
    XDestroyImage(i);
    return p;
}

// The middle of a 4×4 block of a window.
uint32_t bloque(Display* d, Window w, int x, int y) {
    XImage* i = XGetImage(d, w, x - 2, y - 2, 4, 4, AllPlanes, ZPixmap);
    if (!i) return 0;
    const uint32_t p = XGetPixel(i, 2, 2) & 0xffffff;
    XDestroyImage(i);
    return p;
}

// The rig up to an open session showing the helped screen's quadrants.
struct SesionMedida {
    DosProgramas rig;
    std::unique_ptr<X11> xt, xa;
    SesionAbierta s;
    std::unique_ptr<Cuadrantes> cuadrantes;
    std::array<int, 4> rect{};

    // Empty when the session is open and the view shows the quadrants.
    std::string abrir() {
        if (auto e = rig.arrancar(); !e.empty()) return e;
        xt = std::make_unique<X11>(rig.tecnico.pantalla());
        xa = std::make_unique<X11>(rig.ayudado.pantalla());
        if (auto e = abrir_sesion(rig, *xt, *xa, s); !e.empty()) return e;
        cuadrantes = std::make_unique<Cuadrantes>(xa->d());
        return esperar_cuadrantes(*xt, s.tecnico, xa->d(), rect);
    }
    // Where the helped screen's point `p` shows in the technician's window.
    std::pair<int, int> en_tecnico(std::pair<int, int> p) const {
        Display* d = xa->d();
        return en_vista(rect, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)), p);
    }
};

// A click made on the technician's display (XTest from here: no tool starts)
// until its press reaches the helped test window.
void ClicHastaInyeccion(benchmark::State& state) {
    if (falta_herramienta()) return state.SkipWithError("falta Xvfb, openbox o xdotool");
    SesionMedida m;
    if (auto e = m.abrir(); !e.empty()) return state.SkipWithError(e.c_str());
    Display* dt = m.xt->d();
    const auto [vx, vy] = m.en_tecnico(Cuadrantes::centro(0));
    int rx = 0, ry = 0;
    Window hijo = 0;
    XTranslateCoordinates(dt, m.s.tecnico, DefaultRootWindow(dt), vx, vy, &rx, &ry, &hijo);
    XTestFakeMotionEvent(dt, DefaultScreen(dt), rx, ry, 0);
    XSync(dt, False);
    std::this_thread::sleep_for(200ms);  // the view sees the pointer hover first
    while (m.cuadrantes->clic()) {
    }
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < CLICS; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            XTestFakeButtonEvent(dt, 1, True, 0);
            XTestFakeButtonEvent(dt, 1, False, 0);
            XFlush(dt);
            const auto llego = medir_hasta(t0, [&] { return m.cuadrantes->clic().has_value(); }, 1ms);
            if (!llego) return state.SkipWithError("un clic no llegó");
            ms.push_back(*llego);
            std::this_thread::sleep_for(50ms);
        }
    }
    state.counters["p50_ms"] = percentil(ms, 0.5);
    state.counters["p95_ms"] = percentil(ms, 0.95);
}
BENCHMARK(ClicHastaInyeccion)->Iterations(1)->Unit(benchmark::kSecond);

// A quadrant's colour flipped on the helped screen until the technician's
// view shows the new colour at that quadrant's centre.
void CambioHastaVisible(benchmark::State& state) {
    if (falta_herramienta()) return state.SkipWithError("falta Xvfb, openbox o xdotool");
    SesionMedida m;
    if (auto e = m.abrir(); !e.empty()) return state.SkipWithError(e.c_str());
    constexpr uint32_t OTRO = 0x00ffffu;
    const auto [vx, vy] = m.en_tecnico(Cuadrantes::centro(0));
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < CAMBIOS; ++i) {
            const uint32_t nuevo = i % 2 == 0 ? OTRO : Cuadrantes::COLORES[0];
            // Changes land at every phase of the capture period.
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + 7 * i % 50));
            const auto t0 = std::chrono::steady_clock::now();
            m.cuadrantes->pintar(0, nuevo);
            const auto visto = medir_hasta(
                t0, [&] { return parecido(bloque(m.xt->d(), m.s.tecnico, vx, vy), nuevo, 40); }, SONDEO);
            if (!visto) return state.SkipWithError("el cambio no se vio");
            ms.push_back(*visto);
        }
    }
    state.counters["p50_ms"] = percentil(ms, 0.5);
    state.counters["p95_ms"] = percentil(ms, 0.95);
}
BENCHMARK(CambioHastaVisible)->Iterations(1)->Unit(benchmark::kSecond);

// A small window inside one tile of the helped screen, over the quadrants:
// changing its colour changes that tile alone.
class UnMosaico {
public:
    static constexpr int X = 2 * brinvel::LADO_MOSAICO + 16, Y = X, LADO = 32;
    static std::pair<int, int> centro() { return {X + LADO / 2, Y + LADO / 2}; }

    UnMosaico(Display* d, uint32_t color) : d_(d) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = color;
        w_ = XCreateWindow(d, DefaultRootWindow(d), X, Y, LADO, LADO, 0, CopyFromParent, InputOutput, CopyFromParent,
                           CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(d, w_);
        XSync(d, False);
    }
    ~UnMosaico() {
        XDestroyWindow(d_, w_);
        XSync(d_, False);
    }
    void pintar(uint32_t color) {
        XSetWindowBackground(d_, w_, color);
        XClearWindow(d_, w_);
        XSync(d_, False);
    }
    UnMosaico(const UnMosaico&) = delete;
    UnMosaico& operator=(const UnMosaico&) = delete;

private:
    Display* d_;
    Window w_ = 0;
};

// What a still session costs wanders from one span to the next (timers, a
// clock on either screen): over this many changes and a still span as long
// as theirs, that wandering moves the figure per change little.
constexpr int CAMBIOS_CPU = 150;
constexpr auto QUIETA_POR_CAMBIO = 25s;
// After the last change, for the frames that settle it.
constexpr auto ASENTAR = 500ms;

// Processor time per change of each program: a quadrant's colour (400×300
// on the helped screen) or one tile's flipped CAMBIOS_CPU times, each waited
// for in the technician's view, less what the same span of a still session
// costs.
void CpuPorCambio(benchmark::State& state, bool un_mosaico) {
    if (falta_herramienta()) return state.SkipWithError("falta Xvfb, openbox o xdotool");
    SesionMedida m;
    if (auto e = m.abrir(); !e.empty()) return state.SkipWithError(e.c_str());
    constexpr uint32_t OTRO = 0x00ffffu, BASE = 0xff00ffu;
    std::optional<UnMosaico> mosaico;
    if (un_mosaico) mosaico.emplace(m.xa->d(), BASE);
    const auto [vx, vy] = m.en_tecnico(un_mosaico ? UnMosaico::centro() : Cuadrantes::centro(0));
    auto visible = [&, vx = vx, vy = vy](uint32_t color) {
        return medir_hasta(
            std::chrono::steady_clock::now(),
            [&] { return parecido(bloque(m.xt->d(), m.s.tecnico, vx, vy), color, 40); }, SONDEO);
    };
    if (un_mosaico && !visible(BASE)) return state.SkipWithError("el mosaico no se vio");
    std::this_thread::sleep_for(CALENTAR);
    const std::array<pid_t, 2> pids{m.rig.tecnico.programa.pid, m.rig.ayudado.programa.pid};
    const std::array<double, 2> quieta = cpu_de<2>(pids, QUIETA_POR_CAMBIO);
    std::array<double, 2> por_cambio{};
    std::vector<double> ms;
    for (auto _ : state) {
        const std::array<double, 2> antes{cpu_de_proceso_ms(pids[0]), cpu_de_proceso_ms(pids[1])};
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < CAMBIOS_CPU; ++i) {
            const uint32_t nuevo = i % 2 == 0 ? OTRO : (un_mosaico ? BASE : Cuadrantes::COLORES[0]);
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + 7 * i % 50));
            const auto t = std::chrono::steady_clock::now();
            if (un_mosaico)
                mosaico->pintar(nuevo);
            else
                m.cuadrantes->pintar(0, nuevo);
            if (!visible(nuevo)) return state.SkipWithError("el cambio no se vio");
            ms.push_back(ms_desde(t));
        }
        std::this_thread::sleep_for(ASENTAR);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        for (size_t i = 0; i < 2; ++i) {
            const double usado = (cpu_de_proceso_ms(pids[i]) - antes[i]) / 1e3 - quieta[i] / 100.0 * s;
            por_cambio[i] = 1000.0 * usado / CAMBIOS_CPU;
        }
    }
    state.counters["tecnico_ms_por_cambio"] = por_cambio[0];
    state.counters["ayudado_ms_por_cambio"] = por_cambio[1];
    state.counters["tecnico_quieta_pct"] = quieta[0];
    state.counters["ayudado_quieta_pct"] = quieta[1];
    state.counters["p50_ms"] = percentil(ms, 0.5);
}
BENCHMARK_CAPTURE(CpuPorCambio, cuadrante, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(CpuPorCambio, un_mosaico, true)->Iterations(1)->Unit(benchmark::kSecond);

// The Enter in the technician's key field until the helped window shows the
// request dialog: its backdrop over the header and its white frame. Each
// sample is a first request from newly started programs, as a person makes it.
std::string enter_hasta_solicitud(double& ms) {
    DosProgramas rig;
    if (auto e = rig.arrancar(); !e.empty()) return e;
    X11 xt(rig.tecnico.pantalla()), xa(rig.ayudado.pantalla());
    auto wa = xa.buscar(TITULO_PROGRAMA, 30s);
    auto wt = xt.buscar(TITULO_PROGRAMA, 30s);
    if (!wa || !wt) return "no aparecieron las dos ventanas";
    std::string clave;
    if (auto e = clave_en_pantalla(xa, *wa, clave); !e.empty()) return e;
    if (auto e = teclear_codigo_y_clave(rig, xt, *wt, clave, false); !e.empty()) return e;
    XWindowAttributes a{};
    XGetWindowAttributes(xa.d(), *wa, &a);
    Display* dt = xt.d();
    const KeyCode enter = XKeysymToKeycode(dt, XK_Return);
    const auto t0 = std::chrono::steady_clock::now();
    XTestFakeKeyEvent(dt, enter, True, 0);
    XTestFakeKeyEvent(dt, enter, False, 0);
    XFlush(dt);
    const auto medido = medir_hasta(t0, [&] {
        // The backdrop darkens the header's #f2f3f2 to about #6e.
        const uint32_t cabecera = pixel(xa.d(), *wa, 4, 4);
        return std::abs(static_cast<int>((cabecera >> 8) & 0xff) - 0x6e) <= 6 &&
               pixel(xa.d(), *wa, a.width / 2, a.height / 2) == 0xffffffu;
    }, 1ms);
    if (!medido) return "no llegó la solicitud";
    ms = *medido;
    return {};
}

constexpr int SOLICITUDES = 20;

void EnterHastaSolicitud(benchmark::State& state) {
    if (falta_herramienta()) return state.SkipWithError("falta Xvfb, openbox o xdotool");
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < SOLICITUDES; ++i) {
            double m = 0;
            if (auto e = enter_hasta_solicitud(m); !e.empty()) return state.SkipWithError(e.c_str());
            ms.push_back(m);
        }
    }
    state.counters["muestras"] = static_cast<double>(ms.size());
    state.counters["p50_ms"] = percentil(ms, 0.5);
    state.counters["p95_ms"] = percentil(ms, 0.95);
}
BENCHMARK(EnterHastaSolicitud)->Iterations(1)->Unit(benchmark::kSecond);

// Both programs over a session where nothing moves.
void CpuSesionQuieta(benchmark::State& state) {
    if (falta_herramienta()) return state.SkipWithError("falta Xvfb, openbox o xdotool");
    SesionMedida m;
    if (auto e = m.abrir(); !e.empty()) return state.SkipWithError(e.c_str());
    std::this_thread::sleep_for(CALENTAR);
    std::array<double, 2> cpu{};
    for (auto _ : state) cpu = cpu_de<2>({m.rig.tecnico.programa.pid, m.rig.ayudado.programa.pid}, QUIETA);
    state.counters["tecnico_nucleo_pct"] = cpu[0];
    state.counters["ayudado_nucleo_pct"] = cpu[1];
}
BENCHMARK(CpuSesionQuieta)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
