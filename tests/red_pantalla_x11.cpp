// The screen of a private Xvfb reaches the technician's canvas and texture
// through the real X11 capture, two real endpoints and the real relay server.
#include <gtest/gtest.h>

#include "apoyo/esperar.hpp"
#include "apoyo/nodo_red.hpp"
#include "apoyo/servidor_x.hpp"
#include "captura/pantallas.hpp"
#include "dobles/contexto_falso.hpp"
#include "dobles/pantallas_falsas.hpp"
#include "plataforma/danos.hpp"
#include "plataforma/pantallas_x11.hpp"
#include "red/pantalla.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <functional>

namespace brinvel {
namespace {

using prueba::esperar;

using namespace std::chrono_literals;
using nodo::prueba::conectar;
using nodo::prueba::correr;
using nodo::prueba::Red;
using nodo::prueba::secreto_nuevo;

// Flat blocks, one-pixel lines and a checkerboard, drawn on the root window.
void dibujar_patron(Display* d) {
    const Window raiz = DefaultRootWindow(d);
    GC gc = XCreateGC(d, raiz, 0, nullptr);
    const unsigned long colores[] = {0xC03020, 0x20A040, 0x3040D0, 0xF0F0F0, 0x101010};
    for (int i = 0; i < 5; ++i) {
        XSetForeground(d, gc, colores[i]);
        XFillRectangle(d, raiz, gc, i * 384, 0, 384, 540);
    }
    XSetForeground(d, gc, 0xFFFFFF);
    for (int y = 600; y < 700; y += 7) XDrawLine(d, raiz, gc, 0, y, 1919, y);
    for (int y = 720; y < 1080; y += 8)
        for (int x = 0; x < 1920; x += 8) {
            XSetForeground(d, gc, ((x + y) / 8) % 2 ? 0x000000 : 0xFFFFFF);
            XFillRectangle(d, raiz, gc, x, y, 8, 8);
        }
    XSync(d, False);
    XFreeGC(d, gc);
}

ImagenRgba raiz_rgba(Display* d) {
    XImage* im = XGetImage(d, DefaultRootWindow(d), 0, 0, 1920, 1080, AllPlanes, ZPixmap);
    ImagenRgba r(1920, 1080);
    for (uint32_t y = 0; y < 1080; ++y)
        for (uint32_t x = 0; x < 1920; ++x) {
            const unsigned long p = XGetPixel(im, int(x), int(y));
            uint8_t* q = r.pixel(x, y);
            q[0] = uint8_t(p >> 16), q[1] = uint8_t(p >> 8), q[2] = uint8_t(p), q[3] = 255;
        }
    XDestroyImage(im);
    return r;
}

double parecido(const ImagenRgba& a, const ImagenRgba& b) {
    if (a.ancho != b.ancho || a.alto != b.alto) return 0;
    size_t bien = 0;
    for (size_t i = 0; i < a.pixeles.size(); i += 4)
        bien += std::abs(a.pixeles[i] - b.pixeles[i]) <= 8 && std::abs(a.pixeles[i + 1] - b.pixeles[i + 1]) <= 8 &&
                std::abs(a.pixeles[i + 2] - b.pixeles[i + 2]) <= 8;
    return double(bien) / double(a.pixeles.size() / 4);
}

boost::asio::awaitable<void> sin_resultado(boost::asio::awaitable<Resultado<void>> tarea) {
    auto r = co_await std::move(tarea);
    (void)r;
}

// A private Xvfb showing the pattern, two connected endpoints and the
// technician's shared state with a fake window context.
class PantallaX11 : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIERE_XVFB(x);
        d = XOpenDisplay(nullptr);
        ASSERT_NE(d, nullptr);
        dibujar_patron(d);
        // The displays the acceptance would announce.
        con_estado(compartido, [](Estado& e) { e.vista.pantallas_remotas = listar_pantallas(); });
        a = red.nodo(secreto_nuevo());
        b = red.nodo(secreto_nuevo());
        ASSERT_TRUE(a && b);
        par = correr(red.rt.ejecutor(), conectar(*a, *b));
        ASSERT_TRUE(par.a && par.b);
    }

    void TearDown() override {
        envio.abortar();
        aceptor.abortar();
        if (par.a) par.a->cerrar(0, "fin");
        if (par.b) par.b->cerrar(0, "fin");
        if (d) XCloseDisplay(d);
    }

    // The helped side sends its screen, captured through `fabrica`; the
    // technician's side receives it.
    void empezar(FabricaPantallas fabrica = pantallas_del_sistema) {
        aceptor = TareaPropia(lanzar(red.rt.ejecutor(), aceptar_flujos(par.b, compartido)));
        envio = TareaPropia(lanzar(
            red.rt.ejecutor(),
            sin_resultado(enviar_pantalla(par.a, CeldasCaptura{}, uint32_t(ctx->lado_maximo), std::move(fabrica)))));
    }

    std::optional<ImagenRgba> lienzo() {
        auto l = con_estado(compartido, [](Estado& e) { return e.vista.imagen_remota; });
        std::lock_guard g(l->cerrojo);
        return l->imagen;
    }

    std::shared_ptr<prueba::TexturaFalsa> textura() {
        return std::dynamic_pointer_cast<prueba::TexturaFalsa>(
            con_estado(compartido, [](Estado& e) { return e.vista.textura_remota; }));
    }

    prueba::ServidorX x;
    Display* d = nullptr;
    Red red{true};
    std::shared_ptr<nodo::Nodo> a, b;
    nodo::prueba::ParConectado par;
    std::shared_ptr<prueba::ContextoFalso> ctx = std::make_shared<prueba::ContextoFalso>();
    Compartido compartido{Estado{}, ctx};
    TareaPropia aceptor, envio;
};

TEST_F(PantallaX11, LlegaAlLienzoYSoloViajanLosMosaicosCambiados) {
    empezar();

    const ImagenRgba pantalla = raiz_rgba(d);
    // The canvas is painted before the texture is made from it: wait for both.
    ASSERT_TRUE(esperar(
        [&] {
            auto l = lienzo();
            return l && parecido(*l, pantalla) >= 0.99 && this->textura();
        },
        60s));
    auto textura = this->textura();
    ASSERT_TRUE(textura);
    // The still screen's two full updates (the first picture, then its
    // quality pass) have reached the texture; then one region changes.
    constexpr size_t CELDAS = 30 * 17;
    ASSERT_TRUE(esperar([&] { return textura->rectangulos().size() >= 2 * CELDAS; }, 60s));
    const size_t antes = textura->rectangulos().size();
    ASSERT_EQ(antes, 2 * CELDAS);
    GC gc = XCreateGC(d, DefaultRootWindow(d), 0, nullptr);
    XSetForeground(d, gc, 0xE0C000);
    XFillRectangle(d, DefaultRootWindow(d), gc, 500, 300, 100, 100);
    XSync(d, False);
    XFreeGC(d, gc);
    const ImagenRgba cambiada = raiz_rgba(d);
    ASSERT_TRUE(esperar(
        [&] {
            auto l = lienzo();
            return l && parecido(*l, cambiada) >= 0.99 && l->pixel(550, 350)[0] > 200;
        },
        60s));
    auto r = textura->rectangulos();
    ASSERT_GT(r.size(), antes);
    for (size_t i = antes; i < r.size(); ++i) {
        // Only tiles that overlap the changed rectangle travel.
        EXPECT_TRUE(r[i].x + r[i].ancho > 500 && r[i].x < 600 && r[i].y + r[i].alto > 300 && r[i].y < 400)
            << r[i].x << "," << r[i].y;
    }
}

// The real X11 displays, counting the capture loop's cycles (each takes the
// repaint report once) and its grabs.
struct Cuentas {
    std::atomic<size_t> ciclos{0};
    std::atomic<size_t> capturas{0};
};

class DanosContados final : public ServicioDanos {
public:
    DanosContados(std::unique_ptr<ServicioDanos> real, std::shared_ptr<Cuentas> c)
        : real_(std::move(real)), c_(std::move(c)) {}
    Danos tomar() override {
        ++c_->ciclos;
        return real_->tomar();
    }

private:
    std::unique_ptr<ServicioDanos> real_;
    std::shared_ptr<Cuentas> c_;
};

class PantallasContadas final : public PantallasReenviadas {
public:
    explicit PantallasContadas(std::shared_ptr<Cuentas> c) : PantallasReenviadas(pantallas_x11()), c_(std::move(c)) {}
    std::unique_ptr<ServicioDanos> danos() override {
        auto real = PantallasReenviadas::danos();
        if (!real) return nullptr;
        return std::make_unique<DanosContados>(std::move(real), c_);
    }
    Resultado<VistaCaptura> capturar(const Limites& r) override {
        ++c_->capturas;
        return PantallasReenviadas::capturar(r);
    }

private:
    std::shared_ptr<Cuentas> c_;
};

TEST_F(PantallaX11, PantallaQuietaNoSeCapturaYUnCambioLlegaDespues) {
    auto cuentas = std::make_shared<Cuentas>();
    empezar([cuentas]() -> std::shared_ptr<ServicioPantallas> { return std::make_shared<PantallasContadas>(cuentas); });

    // The first picture and its quality pass reach the texture.
    constexpr size_t CELDAS = 30 * 17;
    ASSERT_TRUE(esperar([&] { return textura() && textura()->rectangulos().size() >= 2 * CELDAS; }, 60s));

    // A still screen: a second of cycles without a single grab.
    const size_t capturas = cuentas->capturas, ciclos = cuentas->ciclos;
    ASSERT_TRUE(esperar([&] { return cuentas->ciclos >= ciclos + 20; }, 60s));
    EXPECT_EQ(cuentas->capturas, capturas);

    // Another X client draws: the change is grabbed, sent and shown.
    Display* otro = XOpenDisplay(nullptr);
    ASSERT_NE(otro, nullptr);
    GC gc = XCreateGC(otro, DefaultRootWindow(otro), 0, nullptr);
    XSetForeground(otro, gc, 0xE0C000);
    XFillRectangle(otro, DefaultRootWindow(otro), gc, 1000, 800, 70, 30);
    XSync(otro, False);
    XFreeGC(otro, gc);
    XCloseDisplay(otro);
    const size_t antes = textura()->rectangulos().size();
    const ImagenRgba cambiada = raiz_rgba(d);
    ASSERT_TRUE(esperar(
        [&] {
            auto l = lienzo();
            return l && parecido(*l, cambiada) >= 0.99 && l->pixel(1030, 810)[0] > 200 && l->pixel(1030, 810)[2] < 60;
        },
        60s));
    EXPECT_GT(cuentas->capturas, capturas);
    auto r = textura()->rectangulos();
    ASSERT_GT(r.size(), antes);
    for (size_t i = antes; i < r.size(); ++i)
        EXPECT_TRUE(r[i].x + r[i].ancho > 1000 && r[i].x < 1070 && r[i].y + r[i].alto > 800 && r[i].y < 830)
            << r[i].x << "," << r[i].y;
}

}  // namespace
}  // namespace brinvel
