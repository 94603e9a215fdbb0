// The real program under Xvfb with a window manager: the processor time the
// window costs while nothing happens, read from /proc/PID/stat. Home with the
// spinner (a directory that never answers), home with the code known and
// nothing moving, and the same window iconified. Then an open session between
// two programs: a click to its injection, a screen change to the technician's
// view, the Enter that sends the request to the request dialog, and the
// technician's processor time over a still session.
#include "apoyo/dos_programas.hpp"
#include "apoyo/sesion_abierta.hpp"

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

// utime + stime of a process, in clock ticks.
long ticks_de(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto i = s.rfind(')');
    if (i == std::string::npos) return -1;
    std::istringstream campos(s.substr(i + 2));
    std::string c;
    long utime = 0, stime = 0;
    // Fields 3.. after the name; utime is field 14, stime 15.
    for (int n = 3; n <= 15 && campos >> c; ++n) {
        if (n == 14) utime = std::stol(c);
        if (n == 15) stime = std::stol(c);
    }
    return utime + stime;
}

// Percent of one core the process used over `durante`.
double cpu_de(pid_t pid, std::chrono::seconds durante) {
    const long a = ticks_de(pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(durante);
    const long b = ticks_de(pid);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return 100.0 * static_cast<double>(b - a) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / s;
}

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

// The Enter in the technician's key field until the helped window shows the
// request dialog: its backdrop over the header and its white frame.
void EnterHastaSolicitud(benchmark::State& state) {
    if (falta_herramienta()) return state.SkipWithError("falta Xvfb, openbox o xdotool");
    DosProgramas rig;
    if (auto e = rig.arrancar(); !e.empty()) return state.SkipWithError(e.c_str());
    X11 xt(rig.tecnico.pantalla()), xa(rig.ayudado.pantalla());
    auto wa = xa.buscar(TITULO_PROGRAMA, 30s);
    auto wt = xt.buscar(TITULO_PROGRAMA, 30s);
    if (!wa || !wt) return state.SkipWithError("no aparecieron las dos ventanas");
    std::string clave;
    if (auto e = clave_en_pantalla(xa, *wa, clave); !e.empty()) return state.SkipWithError(e.c_str());
    if (auto e = teclear_codigo_y_clave(rig, xt, *wt, clave, false); !e.empty())
        return state.SkipWithError(e.c_str());
    XWindowAttributes a{};
    XGetWindowAttributes(xa.d(), *wa, &a);
    Display* dt = xt.d();
    const KeyCode enter = XKeysymToKeycode(dt, XK_Return);
    std::optional<double> medido;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(dt, enter, True, 0);
        XTestFakeKeyEvent(dt, enter, False, 0);
        XFlush(dt);
        medido = medir_hasta(t0, [&] {
            // The backdrop darkens the header's #f2f3f2 to about #6e.
            const uint32_t cabecera = pixel(xa.d(), *wa, 4, 4);
            return std::abs(static_cast<int>((cabecera >> 8) & 0xff) - 0x6e) <= 6 &&
                   pixel(xa.d(), *wa, a.width / 2, a.height / 2) == 0xffffffu;
        }, 1ms);
    }
    if (!medido) return state.SkipWithError("no llegó la solicitud");
    state.counters["ms"] = *medido;
}
BENCHMARK(EnterHastaSolicitud)->Iterations(1)->Unit(benchmark::kSecond);

// The technician's program over a session where nothing moves.
void CpuSesionQuieta(benchmark::State& state) {
    if (falta_herramienta()) return state.SkipWithError("falta Xvfb, openbox o xdotool");
    SesionMedida m;
    if (auto e = m.abrir(); !e.empty()) return state.SkipWithError(e.c_str());
    std::this_thread::sleep_for(CALENTAR);
    double cpu = 0;
    for (auto _ : state) cpu = cpu_de(m.rig.tecnico.programa.pid, QUIETA);
    state.counters["cpu_nucleo_pct"] = cpu;
}
BENCHMARK(CpuSesionQuieta)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
