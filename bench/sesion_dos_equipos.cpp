// The real program under Xvfb with a window manager: the processor time the
// window costs while nothing happens, read from /proc/PID/stat. Home with the
// spinner (a directory that never answers), home with the code known and
// nothing moving, and the same window iconified.
#include "apoyo/dos_programas.hpp"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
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

}  // namespace
