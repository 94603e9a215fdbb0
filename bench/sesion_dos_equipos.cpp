// The real program under Xvfb with a window manager: the processor time the
// window costs while nothing happens, read from /proc/PID/stat. Home with the
// spinner (a directory that never answers), home with the code known and
// nothing moving, and the same window iconified. Then an open session between
// two programs: a click to its injection, a screen change to the technician's
// view, the technician's Enter in the chat to the line on the helped screen,
// the processor time each program spends on a quadrant's change and on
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
    if (minimizada &&
        ejecutar_en(rig.ayudado.pantalla(), {"xdotool", "windowminimize", "--sync", std::to_string(*w)}) != 0)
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
    while (m.cuadrantes->clic()) {}
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < CLICS; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            XTestFakeButtonEvent(dt, 1, True, 0);
            XTestFakeButtonEvent(dt, 1, False, 0);
            XFlush(dt);
            const auto llego = medir_hasta(
                t0, [&] { return m.cuadrantes->clic().has_value(); }, 1ms);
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

// ---- Chat -------------------------------------------------------------

constexpr int LINEAS_CHAT = 20;
constexpr uint32_t GRIS_CHAT = 0xf2f3f2u;  // received bubbles and the input field

// The technician bar's "Chat": the sixth button left of "Desconectar" (+,
// Ajustar, −, Herramientas, Terminal, Chat). Along a row above the labels a
// button is a wide white run between its borders; the gaps between buttons
// are narrow. Its centre.
std::optional<std::pair<int, int>> boton_chat(const ImagenX& i) {
    constexpr int INTERIOR_MINIMO = 14;
    auto desconectar = boton_desconectar(i);
    if (!desconectar) return std::nullopt;
    const int y = (desconectar->y0 + desconectar->y1) / 2 - 9;
    int botones = 0, fin_blanco = -1;
    for (int x = desconectar->x0 - 1; x > 0; --x) {
        const bool blanco = i.en(x, y) == 0xffffffu;
        if (blanco && fin_blanco < 0) fin_blanco = x;
        if (!blanco && fin_blanco >= 0) {
            if (fin_blanco - x >= INTERIOR_MINIMO && ++botones == 6)
                return std::make_pair((x + 1 + fin_blanco) / 2, y + 9);
            fin_blanco = -1;
        }
    }
    return std::nullopt;
}

// The pixels of a window's rectangle, ends included.
std::vector<uint32_t> huella(Display* d, Window w, const Caja& c) {
    std::vector<uint32_t> r;
    XImage* i = XGetImage(d, w, c.x0, c.y0, static_cast<unsigned>(c.x1 - c.x0 + 1),
                          static_cast<unsigned>(c.y1 - c.y0 + 1), AllPlanes, ZPixmap);
    if (!i) return r;
    for (int y = 0; y < i->height; ++y)
        for (int x = 0; x < i->width; ++x) r.push_back(XGetPixel(i, x, y) & 0xffffff);
    XDestroyImage(i);
    return r;
}

// Grey pixels of a rectangle of the helped side's chat list: at the list's
// foot, where the newest bubble shows once the list is full, lines of two
// lengths taking turns change their count.
size_t gris_de_lista(Display* d, Window w, const Caja& lista) {
    XImage* i = XGetImage(d, w, lista.x0, lista.y0, static_cast<unsigned>(lista.x1 - lista.x0 + 1),
                          static_cast<unsigned>(lista.y1 - lista.y0 + 1), AllPlanes, ZPixmap);
    if (!i) return 0;
    size_t n = 0;
    for (int y = 0; y < i->height; ++y)
        for (int x = 0; x < i->width; ++x) n += (XGetPixel(i, x, y) & 0xffffff) == GRIS_CHAT;
    XDestroyImage(i);
    return n;
}

// The technician's Enter in the chat field until the line shows on the
// helped computer's compact window, over a session already open.
void EnterChatHastaVisible(benchmark::State& state) {
    if (falta_herramienta()) return state.SkipWithError("falta Xvfb, openbox o xdotool");
    SesionMedida m;
    if (auto e = m.abrir(); !e.empty()) return state.SkipWithError(e.c_str());
    const std::string pt = m.rig.tecnico.pantalla();
    ImagenX it;
    // The panel's input field: a grey band in the right 300 points, low down.
    // The bar is found where it stays (the window grows as the session
    // opens); a click the window takes only for the focus is clicked again.
    std::optional<std::pair<int, int>> campo;
    for (int intento = 0; intento < 5 && !campo; ++intento) {
        const auto chat = desconectar_asentado(*m.xt, m.s.tecnico, 30s, it) ? boton_chat(it) : std::nullopt;
        if (!chat)
            return state.SkipWithError(("no se ve el botón Chat; foto: " + foto(it, "brinvel-tecnico.png")).c_str());
        clic_en(pt, m.s.tecnico, *chat);
        esperar(
            [&] {
                it = m.xt->imagen(m.s.tecnico);
                campo = it.vacia() ? std::nullopt : banda(it, GRIS_CHAT, 150, it.alto - 120, it.ancho - 300, it.ancho);
                return campo.has_value();
            },
            5s);
    }
    if (!campo) return state.SkipWithError(("no se abrió el chat; foto: " + foto(it, "brinvel-tecnico.png")).c_str());
    clic_en(pt, m.s.tecnico, *campo);
    // Where typed text shows in the field, past the caret of an empty one.
    int izquierda = campo->first;
    while (izquierda > 0 && it.en(izquierda - 1, campo->second - 12) == GRIS_CHAT) --izquierda;  // above the text
    const Caja texto{izquierda + 20, campo->second - 6, izquierda + 150, campo->second + 6};
    Display* dt = m.xt->d();
    const auto vacio = huella(dt, m.s.tecnico, texto);  // the hint, out of focus
    // Empty: the hint, or (with the focus) nothing past the caret.
    auto campo_vacio = [&] {
        auto h = huella(dt, m.s.tecnico, texto);
        return h == vacio || std::all_of(h.begin(), h.end(), [](uint32_t p) { return p == GRIS_CHAT; });
    };
    // The foot of the helped list: the newest bubble and its time, above the
    // helped side's own input field.
    ImagenX ia = m.xa->imagen(m.s.ayudado);
    auto campo_ayudado = ia.vacia() ? std::nullopt : banda(ia, GRIS_CHAT, 150, 100, 0, ia.ancho);
    if (!campo_ayudado)
        return state.SkipWithError(("no se ve el chat del ayudado; foto: " + foto(ia, "brinvel-ayudado.png")).c_str());
    const Caja pie{16, campo_ayudado->second - 75, ia.ancho - 17, campo_ayudado->second - 25};

    const KeyCode enter = XKeysymToKeycode(dt, XK_Return);
    // One line typed and sent: the milliseconds from Enter until `visto` in
    // `ms`; empty, or what failed.
    auto enviar_linea = [&](int i, const std::function<bool()>& visto, double& ms) -> std::string {
        const std::string linea = i % 2 == 0 ? "hola" : "una linea bastante mas larga que la otra";
        if (ejecutar_en(pt, {"xdotool", "type", "--delay", "10", linea}) != 0) return "xdotool no tecleó la línea";
        // What was typed shows in the field before Enter is timed.
        if (!esperar([&] { return !campo_vacio(); }, 30s))
            return "la línea " + std::to_string(i) +
                   " no se vio en el campo; foto: " + foto(m.xt->imagen(m.s.tecnico), "brinvel-tecnico.png");
        const auto t0 = std::chrono::steady_clock::now();
        XTestFakeKeyEvent(dt, enter, True, 0);
        XTestFakeKeyEvent(dt, enter, False, 0);
        XFlush(dt);
        const auto r = medir_hasta(t0, visto, 1ms);
        if (!r)
            return "la línea " + std::to_string(i) +
                   " no se vio en el ayudado; fotos: " + foto(m.xa->imagen(m.s.ayudado), "brinvel-ayudado.png") + ", " +
                   foto(m.xt->imagen(m.s.tecnico), "brinvel-tecnico.png");
        ms = *r;
        if (!esperar(campo_vacio, 30s))
            return "el campo no se vació tras la línea " + std::to_string(i) +
                   "; foto: " + foto(m.xt->imagen(m.s.tecnico), "brinvel-tecnico.png");
        return {};
    };
    // Lines enough to fill the helped list, so each new one shows at its foot.
    for (int i = 0; i < 10; ++i) {
        double nada = 0;
        if (auto e = enviar_linea(
                i, [] { return true; }, nada);
            !e.empty())
            return state.SkipWithError(e.c_str());
        std::this_thread::sleep_for(200ms);
    }
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < LINEAS_CHAT; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + 13 * i % 100));
            const size_t antes = gris_de_lista(m.xa->d(), m.s.ayudado, pie);
            double visto = 0;
            if (auto e = enviar_linea(
                    i, [&] { return gris_de_lista(m.xa->d(), m.s.ayudado, pie) != antes; }, visto);
                !e.empty())
                return state.SkipWithError(e.c_str());
            ms.push_back(visto);
        }
    }
    state.counters["p50_ms"] = percentil(ms, 0.5);
    state.counters["p95_ms"] = percentil(ms, 0.95);
}
BENCHMARK(EnterChatHastaVisible)->Iterations(1)->Unit(benchmark::kSecond);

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
    const auto medido = medir_hasta(
        t0,
        [&] {
            // The backdrop darkens the header's #f2f3f2 to about #6e.
            const uint32_t cabecera = pixel(xa.d(), *wa, 4, 4);
            return std::abs(static_cast<int>((cabecera >> 8) & 0xff) - 0x6e) <= 6 &&
                   pixel(xa.d(), *wa, a.width / 2, a.height / 2) == 0xffffffu;
        },
        1ms);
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
