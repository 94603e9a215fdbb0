// The screen stream end to end: a private Xvfb captured for real, two
// endpoints over the relay on loopback (direct path), the viewer painting
// into the shared canvas. Measures how long a change on the helped screen
// takes to reach the technician's canvas, what a still screen costs, and
// the size of a full update with the share of the per-tile JPEG headers.
#include "apoyo/contexto_falso.hpp"
#include "apoyo/servidor_x.hpp"
#include "apoyo_red.hpp"
#include "asincronia/tarea.hpp"
#include "captura/cuadro.hpp"
#include "proto/mensaje.hpp"
#include "red/pantalla.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace brinvel::banco {
namespace {

using Reloj = std::chrono::steady_clock;

constexpr int CAMBIOS = 200;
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
    Llave llave_remota() const override { return c_->llave_remota(); }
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
    size_t max_datagrama() const override { return c_->max_datagrama(); }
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
    auto pixel = [&](uint32_t px, uint32_t py) -> std::optional<std::array<uint8_t, 3>> {
        auto l = con_estado(compartido, [](Estado& e) { return e.imagen_remota; });
        if (!l) return std::nullopt;
        std::lock_guard g(l->cerrojo);
        if (!l->imagen || l->imagen->ancho <= px || l->imagen->alto <= py) return std::nullopt;
        const uint8_t* p = l->imagen->pixel(px, py);
        return std::array<uint8_t, 3>{p[0], p[1], p[2]};
    };
    auto envio_pantalla = [&]() -> asio::awaitable<void> {
        auto r = co_await enviar_pantalla(contada, std::make_shared<std::atomic<bool>>(false),
                                          std::make_shared<std::atomic<size_t>>(0),
                                          std::make_shared<std::atomic<uint32_t>>(0), uint32_t(ctx->lado_maximo));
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
    while (escritos() < 3 && Reloj::now() - inicio < 60s) std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(2s);
    Tamano q70, q92;
    {
        std::lock_guard l(escrituras->m);
        if (escrituras->marcos.size() >= 3) {
            q70 = medir_marco(escrituras->marcos[1].second);  // [0] is the kind byte
            q92 = medir_marco(escrituras->marcos[2].second);
        }
    }

    // Still screen.
    const uint64_t antes = escrituras->bytes;
    std::this_thread::sleep_for(REPOSO_MEDIDO);
    const double reposo = double(escrituras->bytes - antes) / std::chrono::duration<double>(REPOSO_MEDIDO).count();

    // Latency: a new colour in one block at a random phase of the cycle,
    // until the canvas shows it.
    std::vector<double> latencias;
    std::mt19937 azar(11);
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    int perdidos = 0;
    for (auto _ : st) {
        for (int i = 0; i < CAMBIOS; ++i) {
            std::this_thread::sleep_for(std::chrono::microseconds(azar() % 50000));
            const bool rojo = i % 2 == 0;
            XSetForeground(d, gc, rojo ? 0xF01010 : 0x1010F0);
            XFillRectangle(d, DefaultRootWindow(d), gc, 640, 384, 64, 64);
            XSync(d, False);
            const auto t0 = Reloj::now();
            bool visto = false;
            while (Reloj::now() - t0 < PLAZO_CAMBIO) {
                if (auto p = pixel(672, 416); p && (rojo ? (*p)[0] > 200 && (*p)[2] < 60 : (*p)[2] > 200 && (*p)[0] < 60)) {
                    visto = true;
                    break;
                }
                std::this_thread::sleep_for(200us);
            }
            if (visto)
                latencias.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - t0).count());
            else
                ++perdidos;
        }
    }
    XFreeGC(d, gc);
    envio.abortar();
    aceptor.abortar();
    ca->cerrar(0, "fin");
    cb->cerrar(0, "fin");
    XCloseDisplay(d);

    st.counters["p50_ms"] = percentil(latencias, 0.5);
    st.counters["p95_ms"] = percentil(latencias, 0.95);
    st.counters["perdidos"] = perdidos;
    st.counters["reposo_B/s"] = reposo;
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
