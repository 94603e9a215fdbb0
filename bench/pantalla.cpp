// The screen stream end to end: a private Xvfb captured for real, two
// endpoints over the relay on loopback (direct path), the viewer painting
// into the shared canvas and the texture. Measures how long a change on the
// helped screen takes to reach the technician's canvas and texture (one
// grid-aligned tile, a tile-sized block at a random place spanning tiles,
// the whole screen), what a still screen costs in bytes and in the capture
// thread's CPU (beside the anchor: a polling capture loop on the same still
// screen in the same run), and the size of a full update with the share of
// the per-tile JPEG headers.
#include "apoyo/servidor_x.hpp"
#include "apoyo_red.hpp"
#include "asincronia/tarea.hpp"
#include "captura/capturador.hpp"
#include "captura/cuadro.hpp"
#include "captura/pantallas.hpp"
#include "dobles/contexto_falso.hpp"
#include "dobles/pantallas_falsas.hpp"
#include "plataforma/pantallas_x11.hpp"
#include "proto/mensaje.hpp"
#include "red/pantalla.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace brinvel::banco {
namespace {

using Reloj = std::chrono::steady_clock;

constexpr int CAMBIOS = 200;
constexpr int CAMBIOS_PANTALLA_COMPLETA = 40;
constexpr auto PLAZO_CAMBIO = 5s;
constexpr auto REPOSO_MEDIDO = 10s;

// Every write of the screen stream, with its size and time.
struct Escrituras {
    std::mutex m;
    std::vector<std::pair<Reloj::time_point, std::vector<uint8_t>>> marcos;
    std::atomic<uint64_t> bytes{0};
};

class EnvioContado : public FlujoEnvio {
public:
    EnvioContado(Envio real, std::shared_ptr<Escrituras> e) : real_(std::move(real)), e_(std::move(e)) {}
    asio::awaitable<Resultado<void>> escribir_todo(std::span<const uint8_t> datos) override {
        e_->bytes += datos.size();
        {
            std::lock_guard l(e_->m);
            e_->marcos.emplace_back(Reloj::now(), std::vector<uint8_t>(datos.begin(), datos.end()));
        }
        return real_->escribir_todo(datos);
    }
    asio::awaitable<Resultado<void>> terminar() override { return real_->terminar(); }
    void reiniciar(uint64_t codigo) override { real_->reiniciar(codigo); }
    asio::awaitable<Resultado<void>> esperar_recibido() override { return real_->esperar_recibido(); }
    int64_t id() const override { return real_->id(); }

private:
    Envio real_;
    std::shared_ptr<Escrituras> e_;
};

// Forwards to a connection, counting what its unidirectional streams write.
class ConexionContada : public Conexion {
public:
    ConexionContada(std::shared_ptr<Conexion> c, std::shared_ptr<Escrituras> e) : c_(std::move(c)), e_(std::move(e)) {}
    LlavePublica llave_remota() const override { return c_->llave_remota(); }
    Caminos caminos() const override { return c_->caminos(); }
    asio::awaitable<Resultado<FlujoBi>> abrir_bi() override { return c_->abrir_bi(); }
    asio::awaitable<Resultado<FlujoBi>> aceptar_bi() override { return c_->aceptar_bi(); }
    asio::awaitable<Resultado<Envio>> abrir_uni() override {
        auto r = co_await c_->abrir_uni();
        if (!r) co_return r;
        co_return Envio(std::make_unique<EnvioContado>(std::move(*r), e_));
    }
    asio::awaitable<Resultado<Recepcion>> aceptar_uni() override { return c_->aceptar_uni(); }
    Resultado<void> enviar_datagrama(std::span<const uint8_t> d) override { return c_->enviar_datagrama(d); }
    asio::awaitable<Resultado<std::vector<uint8_t>>> recibir_datagrama() override { return c_->recibir_datagrama(); }
    size_t max_datagrama_para_pruebas() const override { return c_->max_datagrama_para_pruebas(); }
    void cerrar(uint64_t codigo, std::string_view motivo) override { c_->cerrar(codigo, motivo); }
    asio::awaitable<Cierre> cerrada() override { return c_->cerrada(); }
    std::optional<Cierre> cierre() const override { return c_->cierre(); }

private:
    std::shared_ptr<Conexion> c_;
    std::shared_ptr<Escrituras> e_;
};

// A desktop-like picture: a title bar, panels, text-like rows of small
// marks and a photo-like gradient.
void dibujar_escritorio(Display* d) {
    const Window raiz = DefaultRootWindow(d);
    GC gc = XCreateGC(d, raiz, 0, nullptr);
    XSetForeground(d, gc, 0x2E3440);
    XFillRectangle(d, raiz, gc, 0, 0, 1920, 1080);
    XSetForeground(d, gc, 0xECEFF4);
    XFillRectangle(d, raiz, gc, 160, 90, 1200, 800);
    XSetForeground(d, gc, 0x5E81AC);
    XFillRectangle(d, raiz, gc, 160, 90, 1200, 36);
    XSetForeground(d, gc, 0x3B4252);
    XFillRectangle(d, raiz, gc, 0, 1040, 1920, 40);
    std::mt19937 azar(7);
    XSetForeground(d, gc, 0x202020);
    for (int y = 150; y < 860; y += 22)
        for (int x = 190; x < 1300; x += 9)
            if (azar() % 5) XFillRectangle(d, raiz, gc, x, y, 6 + int(azar() % 3), 11);
    for (int y = 150; y < 650; ++y)
        for (int x = 1400; x < 1880; x += 4) {
            XSetForeground(d, gc, (unsigned long)((x * 7 + y) % 256) << 16 | (unsigned long)(y % 256) << 8 | 0x60);
            XFillRectangle(d, raiz, gc, x, y, 4, 1);
        }
    XSync(d, False);
    XFreeGC(d, gc);
}

// Bytes of a tile's JPEG before its entropy-coded data.
size_t cabecera_jpeg(const std::vector<uint8_t>& j) {
    size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF) {
        const size_t largo = size_t{j[i + 2]} << 8 | j[i + 3];
        if (j[i + 1] == 0xDA) return i + 2 + largo;
        i += 2 + largo;
    }
    return j.size();
}

struct Tamano {
    size_t bytes = 0, mosaicos = 0, cabeceras = 0;
};

Tamano medir_marco(const std::vector<uint8_t>& marco) {
    Tamano t;
    if (marco.size() < 4) return t;
    auto c = decodificar<CuadroPantalla>(std::span<const uint8_t>(marco).subspan(4));
    if (!c) return t;
    t.bytes = marco.size();
    t.mosaicos = c->mosaicos.size();
    for (auto& m : c->mosaicos) t.cabeceras += cabecera_jpeg(m.jpeg);
    return t;
}

double percentil(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// CPU seconds used so far by this process's threads named `nombre`.
double cpu_de_hilos(const std::string& nombre) {
    double total = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string base = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string n;
        std::getline(comm, n);
        if (n != nombre) continue;
        std::ifstream stat(base + "/stat");
        std::string linea;
        std::getline(stat, linea);
        // Fields after the name in parentheses; utime and stime are 14th and 15th.
        std::istringstream resto(linea.substr(linea.rfind(')') + 2));
        std::string campo;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && resto >> campo; ++i) {
            if (i == 14) utime = std::stoull(campo);
            if (i == 15) stime = std::stoull(campo);
        }
        total += double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    closedir(dir);
    return total;
}

// The real X11 displays without repaint reports: the capture loop polls.
class PantallasSinDanos final : public PantallasReenviadas {
public:
    PantallasSinDanos() : PantallasReenviadas(pantallas_x11()) {}
    std::unique_ptr<ServicioDanos> danos() override { return nullptr; }
};

// Share of one core that the thread named `nombre` uses over `periodo`.
double porcentaje_de_nucleo(const std::string& nombre, std::chrono::seconds periodo) {
    const double antes = cpu_de_hilos(nombre);
    std::this_thread::sleep_for(periodo);
    return 100.0 * (cpu_de_hilos(nombre) - antes) / double(periodo.count());
}

// The anchor: a capture loop that polls, on the same still screen with the
// same texture limit as the session's.
double cpu_sondeo_quieto(std::chrono::seconds periodo, uint32_t textura_maxima) {
    CeldasCaptura celdas;
    std::atomic<int> cuadros{0};
    std::thread hilo([&] {
        pthread_setname_np(pthread_self(), "sondeo");
        PantallasSinDanos pantallas;
        RelojSistema reloj;
        auto contar = [&](CuadroPantalla&&) {
            ++cuadros;
            return true;
        };
        repetir_ciclos(celdas, textura_maxima, contar, pantallas, reloj);
    });
    // Past the first picture and its quality pass: the still screen from then on.
    for (const auto fin = Reloj::now() + 60s; cuadros < 2 && Reloj::now() < fin;) std::this_thread::sleep_for(10ms);
    const double r = porcentaje_de_nucleo("sondeo", periodo);
    celdas.detener->store(true);
    hilo.join();
    return r;
}

void BM_flujo_pantalla(benchmark::State& st) {
    prueba::ServidorX x;
    if (!x.listo()) {
        st.SkipWithError("no se pudo iniciar Xvfb");
        return;
    }
    Display* d = XOpenDisplay(nullptr);
    dibujar_escritorio(d);

    auto a = nodo_con_servidor(false), b = nodo_con_servidor(false);
    auto [ca, cb] = correr(rt().ejecutor(), conectar(*a, *b));
    if (!ca || !cb || !correr(rt().ejecutor(), esperar_directo(*ca))) {
        st.SkipWithError("sin conexión directa");
        return;
    }
    auto escrituras = std::make_shared<Escrituras>();
    auto contada = std::make_shared<ConexionContada>(ca, escrituras);
    auto ctx = std::make_shared<prueba::ContextoFalso>();
    Compartido compartido{Estado{}, ctx};
    // The displays the acceptance would announce.
    con_estado(compartido, [](Estado& e) { e.vista.pantallas_remotas = listar_pantallas(); });
    auto pixel = [&](uint32_t px, uint32_t py) -> std::optional<std::array<uint8_t, 3>> {
        auto l = con_estado(compartido, [](Estado& e) { return e.vista.imagen_remota; });
        if (!l) return std::nullopt;
        std::lock_guard g(l->cerrojo);
        if (!l->imagen || l->imagen->ancho <= px || l->imagen->alto <= py) return std::nullopt;
        const uint8_t* p = l->imagen->pixel(px, py);
        return std::array<uint8_t, 3>{p[0], p[1], p[2]};
    };
    auto envio_pantalla = [&]() -> asio::awaitable<void> {
        auto r = co_await enviar_pantalla(contada, CeldasCaptura{}, uint32_t(ctx->lado_maximo));
        (void)r;
    };
    TareaPropia aceptor(lanzar(rt().ejecutor(), aceptar_flujos(cb, compartido)));
    TareaPropia envio(lanzar(rt().ejecutor(), envio_pantalla()));

    // The first picture and its quality pass: two frames, then silence.
    const auto inicio = Reloj::now();
    auto escritos = [&] {
        std::lock_guard l(escrituras->m);
        return escrituras->marcos.size();
    };
    // The kind byte and both frames written: the stream is silent from then on.
    while (escritos() < 3 && Reloj::now() - inicio < 60s) std::this_thread::sleep_for(10ms);
    Tamano q70, q92;
    {
        std::lock_guard l(escrituras->m);
        if (escrituras->marcos.size() >= 3) {
            q70 = medir_marco(escrituras->marcos[1].second);  // [0] is the kind byte
            q92 = medir_marco(escrituras->marcos[2].second);
        }
    }

    // Still screen: bytes sent and the capture thread's CPU, then the
    // polling anchor on the same screen.
    const uint64_t antes = escrituras->bytes;
    const double cpu_quieta = porcentaje_de_nucleo("captura", REPOSO_MEDIDO);
    const double reposo = double(escrituras->bytes - antes) / std::chrono::duration<double>(REPOSO_MEDIDO).count();
    const double cpu_ancla = cpu_sondeo_quieto(REPOSO_MEDIDO, uint32_t(ctx->lado_maximo));

    // Latency: a new colour at a random phase of the cycle, until the
    // canvas shows it and until the texture received a tile over it.
    struct Latencias {
        std::vector<double> lienzo, textura;
        int perdidos = 0;
    };
    auto textura = [&] {
        return std::dynamic_pointer_cast<prueba::TexturaFalsa>(
            con_estado(compartido, [](Estado& e) { return e.vista.textura_remota; }));
    };
    std::mt19937 azar(11);
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    auto medir = [&](int cambios, auto&& rectangulo) {
        Latencias l;
        for (int i = 0; i < cambios; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(azar() % 50000));
            const bool rojo = i % 2 == 0;
            const auto [rx, ry, rw, rh] = rectangulo();
            const uint32_t px = uint32_t(rx + rw / 2), py = uint32_t(ry + rh / 2);
            auto t = textura();
            const size_t ya = t ? t->rectangulos().size() : 0;
            // Green varies too, so that every change differs from all before it.
            const unsigned long verde = (unsigned long)(16 + 2 * (i % 100)) << 8;
            XSetForeground(d, gc, (rojo ? 0xF00010 : 0x1000F0) | verde);
            XFillRectangle(d, DefaultRootWindow(d), gc, rx, ry, unsigned(rw), unsigned(rh));
            XSync(d, False);
            const auto t0 = Reloj::now();
            std::optional<double> en_lienzo, en_textura;
            while ((!en_lienzo || !en_textura) && Reloj::now() - t0 < PLAZO_CAMBIO) {
                const double ms = std::chrono::duration<double, std::milli>(Reloj::now() - t0).count();
                if (!en_lienzo)
                    if (auto p = pixel(px, py);
                        p && (rojo ? (*p)[0] > 200 && (*p)[2] < 60 : (*p)[2] > 200 && (*p)[0] < 60))
                        en_lienzo = ms;
                if (!en_textura && t) {
                    const auto r = t->rectangulos();
                    for (size_t k = ya; k < r.size() && !en_textura; ++k)
                        if (r[k].x <= px && px < r[k].x + r[k].ancho && r[k].y <= py && py < r[k].y + r[k].alto)
                            en_textura = ms;
                }
                std::this_thread::sleep_for(200us);
            }
            if (en_lienzo && en_textura) {
                l.lienzo.push_back(*en_lienzo);
                l.textura.push_back(*en_textura);
            } else {
                ++l.perdidos;
            }
        }
        return l;
    };
    Latencias alineado, suelto, completa;
    for (auto _ : st) {
        alineado = medir(CAMBIOS, [] { return std::array<int, 4>{640, 384, 64, 64}; });
        // 64×64 anywhere: up to four tiles.
        suelto = medir(CAMBIOS, [&] {
            return std::array<int, 4>{int(azar() % (1920 - 64)), int(azar() % (1080 - 64)), 64, 64};
        });
        completa = medir(CAMBIOS_PANTALLA_COMPLETA, [] { return std::array<int, 4>{0, 0, 1920, 1080}; });
    }
    std::vector<double>& latencias = alineado.lienzo;
    XFreeGC(d, gc);
    envio.abortar();
    aceptor.abortar();
    ca->cerrar(0, "fin");
    cb->cerrar(0, "fin");
    XCloseDisplay(d);

    st.counters["p50_ms"] = percentil(latencias, 0.5);
    st.counters["p95_ms"] = percentil(latencias, 0.95);
    st.counters["textura_p50_ms"] = percentil(alineado.textura, 0.5);
    st.counters["suelto_p50_ms"] = percentil(suelto.lienzo, 0.5);
    st.counters["suelto_p95_ms"] = percentil(suelto.lienzo, 0.95);
    st.counters["suelto_textura_p50_ms"] = percentil(suelto.textura, 0.5);
    st.counters["completa_p50_ms"] = percentil(completa.lienzo, 0.5);
    st.counters["completa_p95_ms"] = percentil(completa.lienzo, 0.95);
    st.counters["completa_textura_p50_ms"] = percentil(completa.textura, 0.5);
    st.counters["perdidos"] = alineado.perdidos;
    st.counters["suelto_perdidos"] = suelto.perdidos;
    st.counters["completa_perdidos"] = completa.perdidos;
    st.counters["reposo_B/s"] = reposo;
    st.counters["reposo_cpu_%"] = cpu_quieta;
    st.counters["ancla_sondeo_cpu_%"] = cpu_ancla;
    st.counters["q70_bytes"] = double(q70.bytes);
    st.counters["q92_bytes"] = double(q92.bytes);
    st.counters["mosaicos"] = double(q70.mosaicos);
    st.counters["cabeceras_q70_%"] = q70.bytes ? 100.0 * double(q70.cabeceras) / double(q70.bytes) : 0;
    st.counters["cabeceras_q92_%"] = q92.bytes ? 100.0 * double(q92.cabeceras) / double(q92.bytes) : 0;
    st.counters["cabecera_media_B"] = q70.mosaicos ? double(q70.cabeceras) / double(q70.mosaicos) : 0;
}
BENCHMARK(BM_flujo_pantalla)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace brinvel::banco
