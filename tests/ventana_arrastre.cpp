// Files dragged over the window as an X drag-and-drop source drags them: the
// window shell reports the drag in progress (GLFW itself reports only the
// drop), while it moves over the window, and no longer once the source leaves.
#include "apoyo/esperar.hpp"
#include "apoyo/servidor_x.hpp"
#include "apoyo/ventana_x.hpp"
#include "ventana/concha.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace brinvel;
using namespace std::chrono_literals;

namespace {

const std::string TITULO = "prueba de arrastre";

struct Visto {
    std::atomic<bool> arrastrando{false}, listo{false}, terminar{false};
    std::atomic<int> cuadros{0};
    std::shared_ptr<ContextoUi> ui;
};

class AppArrastre final : public AplicacionVentana {
public:
    AppArrastre(ContextoCreacion& cc, Visto& v) : v_(cc.ventana), comandos_(cc.comandos), visto_(v) {
        visto_.ui = cc.ui;
        visto_.listo = true;
    }
    void update() override {
        if (visto_.terminar) glfwSetWindowShouldClose(v_, GLFW_TRUE);
        visto_.arrastrando = comandos_->arrastrando_archivos();
        ++visto_.cuadros;
    }
    void on_exit() override {}

private:
    GLFWwindow* v_;
    ComandosVentana* comandos_;
    Visto& visto_;
};

// The source's side of the protocol, one message at a time.
class Fuente {
public:
    explicit Fuente(Display* d) : d_(d) {
        ventana_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    }
    ~Fuente() { XDestroyWindow(d_, ventana_); }
    void entrar(Window destino, const char* tipo) {
        enviar(destino, "XdndEnter", {static_cast<long>(ventana_), 5L << 24, atomo(tipo), 0, 0});
    }
    void posicion(Window destino, int x, int y) {
        enviar(
            destino, "XdndPosition",
            {static_cast<long>(ventana_), 0, (static_cast<long>(x) << 16) | y, CurrentTime, atomo("XdndActionCopy")});
    }
    void salir(Window destino) { enviar(destino, "XdndLeave", {static_cast<long>(ventana_), 0, 0, 0, 0}); }
    // The target's answers to positions received so far.
    int estados() {
        const Atom estado = XInternAtom(d_, "XdndStatus", False);
        XEvent e;
        while (XPending(d_)) {
            XNextEvent(d_, &e);
            if (e.type == ClientMessage && e.xclient.message_type == estado) ++estados_;
        }
        return estados_;
    }

private:
    long atomo(const char* n) { return static_cast<long>(XInternAtom(d_, n, False)); }
    void enviar(Window destino, const char* mensaje, std::array<long, 5> datos) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = destino;
        e.xclient.message_type = XInternAtom(d_, mensaje, False);
        e.xclient.format = 32;
        for (int i = 0; i < 5; ++i) e.xclient.data.l[i] = datos[static_cast<size_t>(i)];
        XSendEvent(d_, destino, False, NoEventMask, &e);
        XFlush(d_);
    }
    Display* d_;
    Window ventana_;
    int estados_ = 0;
};

// Runs the window while `fuente` drives a drag over it from another
// X connection, once the window is up.
void con_ventana(Visto& visto, const std::function<void(prueba::X11&, Window)>& fuente) {
    prueba::ServidorX xvfb("1280x800x24");
    REQUIERE_XVFB(xvfb);
    std::thread t([&] {
        prueba::X11 x;
        auto w = x.buscar(TITULO, 30s);
        EXPECT_TRUE(w) << "la ventana no apareció";
        if (w && prueba::esperar([&] { return visto.listo.load(); })) fuente(x, *w);
        visto.terminar = true;
        if (visto.listo) visto.ui->pedir_repintado();
    });
    AjustesVentana a;
    a.nombre_aplicacion = "prueba";
    a.titulo = TITULO;
    a.ancho = 400;
    a.alto = 300;
    auto r = correr_ventana(a, [&](ContextoCreacion& cc) { return std::make_unique<AppArrastre>(cc, visto); });
    t.join();
    EXPECT_TRUE(r) << (r ? "" : r.error().mostrar());
}

TEST(Arrastre, LaVentanaVeLosArchivosArrastradosEncima) {
    Visto visto;
    con_ventana(visto, [&](prueba::X11& x, Window w) {
        Fuente fuente(x.d());
        // Text only: no files are offered.
        fuente.entrar(w, "text/plain");
        fuente.posicion(w, 100, 100);
        fuente.salir(w);
        // Files: from the first position until the source leaves.
        fuente.entrar(w, "text/uri-list");
        fuente.posicion(w, 120, 100);
        EXPECT_TRUE(prueba::esperar([&] { return visto.arrastrando.load(); }, 60s));
        // A move of the drag is no move of the pointer: once the window
        // has taken it in (it answers every position) and drawn frames
        // after, the drag is still over it.
        fuente.posicion(w, 140, 110);
        EXPECT_TRUE(prueba::esperar([&] { return fuente.estados() == 3; }, 60s));
        const int tras_mover = visto.cuadros + 2;
        EXPECT_TRUE(prueba::esperar(
            [&] {
                visto.ui->pedir_repintado();
                return visto.cuadros >= tras_mover;
            },
            60s));
        EXPECT_TRUE(visto.arrastrando) << "el arrastre se perdió al moverse";
        fuente.salir(w);
        EXPECT_TRUE(prueba::esperar([&] { return !visto.arrastrando.load(); }, 60s));
    });
}

// A source that goes away without leaving: the person's next move of the
// pointer over the window ends the drag.
TEST(Arrastre, UnMovimientoDelPunteroTerminaElArrastreAbandonado) {
    Visto visto;
    con_ventana(visto, [&](prueba::X11& x, Window w) {
        {
            Fuente fuente(x.d());
            fuente.entrar(w, "text/uri-list");
            fuente.posicion(w, 120, 100);
            EXPECT_TRUE(prueba::esperar([&] { return visto.arrastrando.load(); }, 60s));
        }
        XWarpPointer(x.d(), None, w, 0, 0, 0, 0, 50, 60);
        XFlush(x.d());
        EXPECT_TRUE(prueba::esperar([&] { return !visto.arrastrando.load(); }, 60s));
    });
}

}  // namespace
