// The window shell under a private X server with a window manager: what is on
// screen after frames that repaint only what changed, also while the window
// changes size, no frame drawn while the window is iconified, yet drawing
// again at once when restored, and no frame put on screen while a new window
// measures itself.
#include <gtest/gtest.h>

#include "apoyo/esperar.hpp"
#include "apoyo/mosaicos_prueba.hpp"
#include "apoyo/servidor_x.hpp"
#include "apoyo/ventana_x.hpp"
#include "piezas/dibujo.hpp"
#include "ventana/concha.hpp"

#include <GLFW/glfw3.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <sstream>
#include <thread>

using namespace brinvel;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t GRIS = 0x808080, ROJO = 0xff0000;
constexpr int LADO = 30;
const std::string TITULO = "prueba de la concha";

int x_del_paso(int paso) { return 40 + 80 * paso; }

// What the test steers from its own thread.
struct Mando {
    std::atomic<int> paso{0};
    std::atomic<uint64_t> actualizaciones{0};
    std::atomic<bool> terminar{false};
    std::atomic<const std::atomic<uint64_t>*> cuadros{nullptr};
    std::shared_ptr<ContextoUi> ui;
    std::atomic<bool> listo{false};
    uint64_t dibujados() const {
        const auto* c = cuadros.load();
        return c ? c->load() : 0;
    }
};

// What each test's application does: it reports to the test's Mando, closes
// the window when told, and lays a grey background under its frame.
class AppDeMando : public AplicacionVentana {
protected:
    AppDeMando(ContextoCreacion& cc, Mando& m) : v_(cc.ventana), m_(m) {
        m_.cuadros = cc.cuadros_dibujados;
        m_.ui = cc.ui;
    }
    // First thing in update(): the background's draw list, grey.
    ImDrawList* empezar_cuadro() {
        ++m_.actualizaciones;
        if (m_.terminar) glfwSetWindowShouldClose(v_, GLFW_TRUE);
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        dl->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize, IM_COL32(0x80, 0x80, 0x80, 255));
        return dl;
    }
    void on_exit() override {}

    GLFWwindow* v_;
    Mando& m_;
};

// A grey window with a red square where the test puts it, and a bar that
// keeps moving, as a spinner does, asking for frames all the time.
class AppPrueba final : public AppDeMando {
public:
    AppPrueba(ContextoCreacion& cc, Mando& m) : AppDeMando(cc, m) { m_.listo = true; }
    void update() override {
        ImDrawList* dl = empezar_cuadro();
        const ImVec2 t = ImGui::GetIO().DisplaySize;
        const float x = static_cast<float>(x_del_paso(m_.paso));
        dl->AddRectFilled(ImVec2(x, 40), ImVec2(x + LADO, 40 + LADO), IM_COL32(255, 0, 0, 255));
        const float ancho = 20.0f + std::fmod(static_cast<float>(ImGui::GetTime()) * 200.0f, 200.0f);
        dl->AddRectFilled(ImVec2(20, t.y - 30), ImVec2(20 + ancho, t.y - 20), IM_COL32(0, 0, 255, 255));
        m_.ui->pedir_repintado_tras(16ms);
    }
};

// The application a test's window runs; AppPrueba unless told.
using CrearApp = std::function<std::unique_ptr<AplicacionVentana>(ContextoCreacion&, Mando&)>;

// Runs the window on this thread (GLFW wants the main one) while `guion`
// drives it from another; the window closes when the script ends.
void con_ventana(Mando& m, const std::function<void(prueba::X11&, unsigned long)>& guion,
                 bool renderizador_antiguo = false, bool redimensionable = false, const CrearApp& crear = {}) {
    std::thread t([&] {
        prueba::X11 x;
        auto w = x.buscar(TITULO, 30s);
        EXPECT_TRUE(w) << "la ventana no apareció";
        if (w && prueba::esperar([&] { return m.listo.load(); })) guion(x, *w);
        m.terminar = true;
        if (m.listo) m.ui->pedir_repintado();
    });
    AjustesVentana a;
    a.nombre_aplicacion = "prueba";
    a.titulo = TITULO;
    a.ancho = 500;
    a.alto = 300;
    a.renderizador_antiguo = renderizador_antiguo;
    a.redimensionable = redimensionable;
    auto r = correr_ventana(a, [&](ContextoCreacion& cc) -> std::unique_ptr<AplicacionVentana> {
        if (crear) return crear(cc, m);
        return std::make_unique<AppPrueba>(cc, m);
    });
    t.join();
    EXPECT_TRUE(r) << (r ? "" : r.error().mostrar());
}

// The square at `paso` and the grey where it is not: the picture on screen
// (of `ancho` x `alto` pixels, when given).
bool muestra(prueba::X11& x, unsigned long w, int paso, int ancho = 0, int alto = 0) {
    const prueba::ImagenX i = x.imagen(w);
    if (i.vacia() || i.ancho < 400) return false;
    if (ancho > 0 && (i.ancho != ancho || i.alto != alto)) return false;
    for (int p = 0; p < 4; ++p) {
        const uint32_t esperado = p == paso ? ROJO : GRIS;
        for (int dx : {1, LADO / 2, LADO - 2})
            for (int dy : {1, LADO / 2, LADO - 2})
                if (i.en(x_del_paso(p) + dx, 40 + dy) != esperado) return false;
    }
    return true;
}

std::string describir(const prueba::ImagenX& i) {
    if (i.vacia()) return "sin imagen";
    std::ostringstream s;
    s << i.ancho << "x" << i.alto << std::hex;
    for (auto [x, y] : {std::pair{x_del_paso(0) + 5, 45}, {i.ancho - 2, 2}, {i.ancho - 2, i.alto / 2}})
        s << " (" << std::dec << x << "," << y << ")=" << std::hex << i.en(x, y);
    return s.str();
}

// A grey window showing a texture made through the window's context, one
// texel to one pixel at ORIGEN_IMAGEN; it asks for frames only until the
// texture is made.
constexpr int ORIGEN_IMAGEN = 40;
constexpr uint32_t ANCHO_IMAGEN = 4 * LADO_MOSAICO, ALTO_IMAGEN = 2 * LADO_MOSAICO;

// A mark over the image, drawn after it (as the remote pointer's ring is).
struct Marca {
    int x0, y0, x1, y1;
    bool contiene(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
constexpr uint32_t VERDE = 0x00ff00;

class AppImagen final : public AppDeMando {
public:
    AppImagen(ContextoCreacion& cc, Mando& m, std::shared_ptr<TexturaUi>& textura,
              std::optional<Marca> marca = std::nullopt)
        : AppDeMando(cc, m), marca_(marca) {
        textura = textura_ = cc.ui->crear_textura("imagen", ANCHO_IMAGEN, ALTO_IMAGEN);
        m_.listo = true;
    }
    void update() override {
        ImDrawList* dl = empezar_cuadro();
        if (const uintptr_t id = textura_->id()) {
            const ImVec2 a(ORIGEN_IMAGEN, ORIGEN_IMAGEN);
            dl->AddImage(reinterpret_cast<ImTextureID>(id), a, ImVec2(a.x + ANCHO_IMAGEN, a.y + ALTO_IMAGEN));
            if (marca_)
                ImGui::GetForegroundDrawList()->AddRectFilled(ImVec2(float(marca_->x0), float(marca_->y0)),
                                                              ImVec2(float(marca_->x1), float(marca_->y1)),
                                                              IM_COL32(0, 255, 0, 255));
        } else {
            m_.ui->pedir_repintado_tras(16ms);
        }
    }
    void on_exit() override { textura_.reset(); }

private:
    std::shared_ptr<TexturaUi> textura_;
    std::optional<Marca> marca_;
};

// Tiles covering the texture (or only the one at `solo`), painted into the
// canvas, ready for the texture.
MosaicosDecodificados tiles(Lienzo& lienzo, int semilla, std::optional<std::pair<uint32_t, uint32_t>> solo = {}) {
    auto m = pintar_cuadro(prueba::mosaicos_de_prueba(ANCHO_IMAGEN, ALTO_IMAGEN, semilla, solo), lienzo, ANCHO_IMAGEN,
                           ALTO_IMAGEN);
    EXPECT_TRUE(m);
    return m ? std::move(*m) : MosaicosDecodificados{};
}

// Texels of the image, x0, y0 inclusive, x1, y1 not.
struct ZonaImagen {
    uint32_t x0 = 0, y0 = 0, x1 = ANCHO_IMAGEN, y1 = ALTO_IMAGEN;
};

// The window shows the canvas, pixel for pixel, where the image (or the
// `zona` of it) lies, and the mark over it, when there is one.
bool muestra_lienzo(const prueba::ImagenX& i, Lienzo& lienzo, std::optional<Marca> marca = std::nullopt,
                    ZonaImagen zona = {}) {
    if (i.vacia() || i.ancho < ORIGEN_IMAGEN + int(ANCHO_IMAGEN) || i.alto < ORIGEN_IMAGEN + int(ALTO_IMAGEN))
        return false;
    std::lock_guard l(lienzo.cerrojo);
    if (!lienzo.imagen) return false;
    for (uint32_t y = zona.y0; y < zona.y1; ++y)
        for (uint32_t x = zona.x0; x < zona.x1; ++x) {
            const uint8_t* p = lienzo.imagen->pixel(x, y);
            const int wx = ORIGEN_IMAGEN + int(x), wy = ORIGEN_IMAGEN + int(y);
            const uint32_t esperado =
                marca && marca->contiene(wx, wy) ? VERDE : uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
            if (i.en(wx, wy) != esperado) return false;
        }
    return true;
}

// A grey window that, once told, shows a dialog as the program's are made: a
// dark backdrop of the window's size and a white window sized by its content,
// which the toolkit keeps hidden on its first frame while it measures it. It
// notes the frames drawn before that frame and before the next one.
constexpr uint32_t BLANCO = 0xffffff;
constexpr int ANCHO_DIALOGO = 200, ALTO_DIALOGO = 120;

struct Dialogo {
    std::atomic<bool> abierto{false};
    std::atomic<int64_t> dibujados_al_medir{-1}, dibujados_al_mostrar{-1};
};

class AppDialogo final : public AppDeMando {
public:
    AppDialogo(ContextoCreacion& cc, Mando& m, Dialogo& d) : AppDeMando(cc, m), d_(d) { m_.listo = true; }
    void update() override {
        empezar_cuadro();
        const ImVec2 t = ImGui::GetIO().DisplaySize;
        if (!d_.abierto) return;
        const ImGuiWindowFlags fijas =
            ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings;
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(t);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 140));
        ImGui::Begin("##fondo", nullptr, fijas);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(t.x * 0.5f, t.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(255, 255, 255, 255));
        ImGui::Begin("dialogo", nullptr, fijas | ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::Dummy(ImVec2(ANCHO_DIALOGO, ALTO_DIALOGO));
        const bool oculta = ImGui::GetCurrentWindow()->Hidden;
        ImGui::End();
        ImGui::PopStyleColor(2);
        const auto dibujados = static_cast<int64_t>(m_.dibujados());
        if (oculta && d_.dibujados_al_medir < 0) d_.dibujados_al_medir = dibujados;
        if (!oculta && d_.dibujados_al_medir >= 0 && d_.dibujados_al_mostrar < 0) d_.dibujados_al_mostrar = dibujados;
    }

private:
    Dialogo& d_;
};

class Concha : public ::testing::Test {
protected:
    void SetUp() override {
        if (!prueba::en_path("openbox") || !prueba::en_path("xdotool"))
            GTEST_SKIP() << "falta openbox o xdotool (scripts/preparar.sh los instala)";
        REQUIERE_XVFB(xvfb_);
        ASSERT_TRUE(xvfb_.iniciar_gestor());
    }
    prueba::ServidorX xvfb_{"1280x800x24"};
};

}  // namespace

// The square moves while the bar keeps being repainted in part: each place it
// left turns grey again and nothing else is disturbed, with either renderer.
TEST_F(Concha, LoRepintadoEnParteDejaLaImagenCompleta) {
    for (bool antiguo : {false, true}) {
        Mando m;
        con_ventana(
            m,
            [&](prueba::X11& x, unsigned long w) {
                for (int paso : {0, 1, 3, 2, 0}) {
                    m.paso = paso;
                    m.ui->pedir_repintado();
                    EXPECT_TRUE(prueba::esperar([&] { return muestra(x, w, paso); }, 10s))
                        << "paso " << paso << (antiguo ? ", OpenGL 2.1" : ", OpenGL 3.3");
                }
            },
            antiguo);
    }
}

// The window grows and shrinks under the animated bar, which keeps being
// repainted in part: no part lands at a size that is gone (software GL would
// place it outside its buffer, an X error that ends the program), and after
// each change the whole picture is there, grey to the new corners.
TEST_F(Concha, CambiarDeTamanoMientrasRepintaEnParte) {
    Mando m;
    con_ventana(
        m,
        [&](prueba::X11& x, unsigned long w) {
            ASSERT_TRUE(prueba::esperar([&] { return muestra(x, w, 0); }, 10s));
            const std::string id = std::to_string(w);
            const std::pair<int, int> tamanos[] = {{900, 600}, {500, 300}, {1000, 660}, {640, 360}};
            for (int vuelta = 0; vuelta < 4; ++vuelta) {
                for (const auto& [ancho, alto] : tamanos) {
                    ASSERT_EQ(prueba::ejecutar(
                                  {"xdotool", "windowsize", "--sync", id, std::to_string(ancho), std::to_string(alto)}),
                              0);
                    EXPECT_TRUE(prueba::esperar(
                        [&] {
                            if (!muestra(x, w, 0, ancho, alto)) return false;
                            const prueba::ImagenX i = x.imagen(w);
                            return i.ancho == ancho && i.alto == alto && i.en(ancho - 2, 2) == GRIS &&
                                   i.en(ancho - 2, alto / 2) == GRIS;
                        },
                        10s))
                        << ancho << "x" << alto << ": " << describir(x.imagen(w));
                }
            }
        },
        false, true);
}

// Iconified, the window wakes (asked to repaint now and by its animation) but
// draws nothing; restored, it draws again within a second or so.
TEST_F(Concha, MinimizadaNoDibujaYAlRestaurarVuelveADibujar) {
    Mando m;
    con_ventana(m, [&](prueba::X11& x, unsigned long w) {
        ASSERT_TRUE(prueba::esperar([&] { return muestra(x, w, 0); }, 10s));
        const std::string id = std::to_string(w);
        ASSERT_EQ(prueba::ejecutar({"xdotool", "windowminimize", "--sync", id}), 0);
        // A wake that runs a frame: asked now, seen by the application.
        auto despertar = [&] {
            const uint64_t antes = m.actualizaciones;
            m.ui->pedir_repintado();
            return prueba::esperar([&] { return m.actualizaciones > antes; }, 10s);
        };
        // The first wakes may still find the window shown (the manager tells late).
        ASSERT_TRUE(prueba::esperar(
            [&] {
                const uint64_t d = m.dibujados();
                return despertar() && despertar() && m.dibujados() == d;
            },
            20s))
            << "sigue dibujando estando minimizada";
        const uint64_t dibujados = m.dibujados();
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(despertar());
        EXPECT_EQ(m.dibujados(), dibujados) << "dibujó estando minimizada";

        ASSERT_EQ(prueba::ejecutar({"xdotool", "windowactivate", "--sync", id}), 0);
        m.paso = 1;
        EXPECT_TRUE(prueba::esperar([&] { return m.dibujados() > dibujados && muestra(x, w, 1); }, 10s))
            << "no volvió a dibujar tras restaurarla";
    });
}

// Hands the texture tiles from the test's thread, as the screen stream
// does, and waits until the window shows the canvas they make.
auto subidor(Mando& m, std::shared_ptr<TexturaUi>& textura, const std::shared_ptr<Lienzo>& lienzo, prueba::X11& x,
             unsigned long w, std::optional<Marca> marca = std::nullopt) {
    return [&m, &textura, lienzo, &x, w, marca](MosaicosDecodificados t) {
        textura->actualizar(std::move(t), lienzo);
        m.ui->pedir_repintado();
        return prueba::esperar([&] { return muestra_lienzo(x.imagen(w), *lienzo, marca); }, 10s);
    };
}

// A window showing a texture (AppImagen, with `marca` over it when given),
// driven by `guion` from the test's thread.
struct ConImagen {
    Mando& m;
    prueba::X11& x;
    unsigned long w;
    std::shared_ptr<TexturaUi>& textura;
    std::shared_ptr<Lienzo> lienzo;
};
void con_imagen(bool antiguo, const std::function<void(ConImagen&)>& guion, std::optional<Marca> marca = std::nullopt) {
    Mando m;
    std::shared_ptr<TexturaUi> textura;
    auto lienzo = std::make_shared<Lienzo>();
    con_ventana(
        m,
        [&](prueba::X11& x, unsigned long w) {
            ConImagen c{m, x, w, textura, lienzo};
            guion(c);
        },
        antiguo, false,
        [&](ContextoCreacion& cc, Mando& mando) { return std::make_unique<AppImagen>(cc, mando, textura, marca); });
}

// A green square drawn straight on the window by another X client: it stays
// until the program paints those pixels again.
void marcar_en_x(prueba::X11& x, unsigned long w, int x0, int y0, int lado) {
    GC gc = XCreateGC(x.d(), w, 0, nullptr);
    XSetForeground(x.d(), gc, VERDE);
    XFillRectangle(x.d(), w, gc, x0, y0, static_cast<unsigned>(lado), static_cast<unsigned>(lado));
    XFreeGC(x.d(), gc);
    XSync(x.d(), False);
}

// One tile of a texture changes: the window shows the canvas again, and only
// where that tile lies is painted; a mark the test drew outside it, over the
// grey, stays (painting the whole window would cover it).
TEST_F(Concha, UnMosaicoNuevoPintaSoloSuRectangulo) {
    for (bool antiguo : {false, true}) {
        con_imagen(antiguo, [&](ConImagen& c) {
            auto& [m, x, w, textura, lienzo] = c;
            auto subir = subidor(m, textura, lienzo, x, w);
            ASSERT_TRUE(subir(tiles(*lienzo, 1))) << "la imagen no se vio entera";
            // A first single tile settles whatever the first frames left to do.
            ASSERT_TRUE(subir(tiles(*lienzo, 2, std::pair{0u, 0u}))) << "el primer mosaico no se vio";
            constexpr int MARCA_X = 400, MARCA_Y = 200, MARCA = 20;
            marcar_en_x(x, w, MARCA_X, MARCA_Y, MARCA);
            EXPECT_TRUE(subir(tiles(*lienzo, 3, std::pair{2 * LADO_MOSAICO, LADO_MOSAICO})))
                << "el mosaico no se vio" << (antiguo ? ", OpenGL 2.1" : ", OpenGL 3.3");
            const prueba::ImagenX i = x.imagen(w);
            EXPECT_EQ(i.en(MARCA_X + MARCA / 2, MARCA_Y + MARCA / 2), 0x00ff00u)
                << "se pintó la ventana entera" << (antiguo ? ", OpenGL 2.1" : ", OpenGL 3.3");
        });
    }
}

// Two tiles at opposite corners of the image change in one frame: each is
// painted on its own, and a mark the test drew over the image between them
// stays (painting the rectangle that holds both would cover it).
TEST_F(Concha, DosMosaicosApartadosSePintanCadaUnoAparte) {
    for (bool antiguo : {false, true}) {
        con_imagen(antiguo, [&](ConImagen& c) {
            auto& [m, x, w, textura, lienzo] = c;
            const std::string renderizador = antiguo ? ", OpenGL 2.1" : ", OpenGL 3.3";
            auto subir = subidor(m, textura, lienzo, x, w);
            ASSERT_TRUE(subir(tiles(*lienzo, 1))) << "la imagen no se vio entera" << renderizador;
            ASSERT_TRUE(subir(tiles(*lienzo, 2, std::pair{0u, 0u}))) << "el primer mosaico no se vio" << renderizador;
            constexpr int MARCA_X = ORIGEN_IMAGEN + LADO_MOSAICO + 20, MARCA_Y = ORIGEN_IMAGEN + 20, MARCA = 20;
            marcar_en_x(x, w, MARCA_X, MARCA_Y, MARCA);
            // One upload with both tiles: they reach the same frame.
            MosaicosDecodificados t = tiles(*lienzo, 3);
            const std::pair<uint32_t, uint32_t> primero{0, 0}, ultimo{3 * LADO_MOSAICO, LADO_MOSAICO};
            std::erase_if(t.mosaicos, [&](const MosaicoDecodificado& d) {
                return std::pair{d.x, d.y} != primero && std::pair{d.x, d.y} != ultimo;
            });
            ASSERT_EQ(t.mosaicos.size(), 2u);
            textura->actualizar(std::move(t), lienzo);
            m.ui->pedir_repintado();
            const ZonaImagen a{0, 0, LADO_MOSAICO, LADO_MOSAICO},
                b{3 * LADO_MOSAICO, LADO_MOSAICO, 4 * LADO_MOSAICO, 2 * LADO_MOSAICO};
            EXPECT_TRUE(prueba::esperar(
                [&] {
                    const prueba::ImagenX i = x.imagen(w);
                    return muestra_lienzo(i, *lienzo, std::nullopt, a) && muestra_lienzo(i, *lienzo, std::nullopt, b);
                },
                10s))
                << "los mosaicos no se vieron" << renderizador;
            EXPECT_EQ(x.imagen(w).en(MARCA_X + MARCA / 2, MARCA_Y + MARCA / 2), VERDE)
                << "se pintó lo que hay entre los mosaicos" << renderizador;
        });
    }
}

// Tiles change under a mark drawn over the image, and at the image's
// corner: only the image is painted again there (what lies under it cannot
// show), yet the mark stays over it and the grey around the image is kept.
TEST_F(Concha, UnMosaicoBajoUnaMarcaLaDejaEncima) {
    for (bool antiguo : {false, true}) {
        const Marca marca{ORIGEN_IMAGEN + LADO_MOSAICO + 20, ORIGEN_IMAGEN + 20, ORIGEN_IMAGEN + LADO_MOSAICO + 40,
                          ORIGEN_IMAGEN + 40};
        con_imagen(
            antiguo,
            [&](ConImagen& c) {
                auto& [m, x, w, textura, lienzo] = c;
                const std::string renderizador = antiguo ? ", OpenGL 2.1" : ", OpenGL 3.3";
                auto subir = subidor(m, textura, lienzo, x, w, marca);
                ASSERT_TRUE(subir(tiles(*lienzo, 1))) << "la imagen no se vio entera" << renderizador;
                for (int i = 0; i < 4; ++i) {
                    const std::pair<uint32_t, uint32_t> donde{i % 2 == 0 ? LADO_MOSAICO : 0, 0};
                    EXPECT_TRUE(subir(tiles(*lienzo, 2 + i, donde))) << "cambio " << i << renderizador;
                }
                const prueba::ImagenX i = x.imagen(w);
                constexpr int ANTES = ORIGEN_IMAGEN - 1;
                for (auto [px, py] : {std::pair{ANTES, ANTES}, {ANTES, ORIGEN_IMAGEN}, {ORIGEN_IMAGEN, ANTES}})
                    EXPECT_EQ(i.en(px, py), GRIS) << "(" << px << "," << py << ")" << renderizador;
            },
            marca);
    }
}

// The remote picture has no transparency: a tile whose pixels say alpha 0
// (as the canvas does where nothing was painted yet) shows its colour, not
// the grey under the image, with either renderer.
TEST_F(Concha, LaImagenNoTieneTransparencia) {
    for (bool antiguo : {false, true}) {
        con_imagen(antiguo, [&](ConImagen& c) {
            auto& [m, x, w, textura, lienzo] = c;
            auto subir = subidor(m, textura, lienzo, x, w);
            ASSERT_TRUE(subir(tiles(*lienzo, 1))) << "la imagen no se vio entera";
            MosaicosDecodificados t;
            t.memoria.reset(new uint8_t[size_t{LADO_MOSAICO} * LADO_MOSAICO * 4]);
            for (size_t i = 0; i < size_t{LADO_MOSAICO} * LADO_MOSAICO; ++i) {
                uint8_t* p = t.memoria.get() + i * 4;
                p[0] = 200, p[1] = 30, p[2] = 60, p[3] = 0;
            }
            t.mosaicos.push_back(
                {0, 0, LADO_MOSAICO, LADO_MOSAICO, {t.memoria.get(), size_t{LADO_MOSAICO} * LADO_MOSAICO * 4}});
            textura->actualizar(std::move(t), lienzo);
            m.ui->pedir_repintado();
            const int cx = ORIGEN_IMAGEN + LADO_MOSAICO / 2;
            EXPECT_TRUE(prueba::esperar([&] { return x.imagen(w).en(cx, cx) == 0xc81e3cu; }, 10s))
                << std::hex << x.imagen(w).en(cx, cx) << (antiguo ? ", OpenGL 2.1" : ", OpenGL 3.3");
        });
    }
}

// A white card with a dialog's shadow on grey: painted whole (paso 0) or only
// around the card (paso 1).
class AppSombra final : public AppDeMando {
public:
    AppSombra(ContextoCreacion& cc, Mando& m) : AppDeMando(cc, m) { m_.listo = true; }
    void update() override {
        ImDrawList* dl = empezar_cuadro();
        const ImRect tarjeta(ImVec2(100, 60), ImVec2(340, 220));
        pintar_sombra(dl, tarjeta, 12.0f, Sombra{ImVec2(0, 4), 16.0f, IM_COL32(0, 0, 0, 35)}, m_.paso == 1);
        dl->AddRectFilled(tarjeta.Min, tarjeta.Max, IM_COL32_WHITE, 12.0f);
    }
};

// A shadow painted only around the opaque card it lies under looks, pixel
// for pixel, as the one painted whole.
TEST_F(Concha, LaSombraAlrededorSeVeComoEntera) {
    Mando m;
    con_ventana(
        m,
        [&](prueba::X11& x, unsigned long w) {
            prueba::ImagenX entera;
            ASSERT_TRUE(prueba::esperar(
                [&] {
                    entera = x.imagen(w);
                    return !entera.vacia() && entera.en(220, 140) == 0xffffffu && entera.en(5, 5) == GRIS;
                },
                10s));
            const uint64_t antes = m.actualizaciones;
            m.paso = 1;
            m.ui->pedir_repintado();
            ASSERT_TRUE(prueba::esperar([&] { return m.actualizaciones > antes + 2; }, 10s));
            prueba::ImagenX alrededor;
            int distintos = 0;
            ASSERT_TRUE(prueba::esperar(
                [&] {
                    alrededor = x.imagen(w);
                    if (alrededor.vacia() || alrededor.ancho != entera.ancho || alrededor.alto != entera.alto)
                        return false;
                    distintos = 0;
                    for (int y = 0; y < entera.alto; ++y)
                        for (int xx = 0; xx < entera.ancho; ++xx) distintos += entera.en(xx, y) != alrededor.en(xx, y);
                    return distintos == 0;
                },
                5s))
                << distintos << " píxeles distintos";
        },
        false, false, [&](ContextoCreacion& cc, Mando& mando) { return std::make_unique<AppSombra>(cc, mando); });
}

// A dialog opens: the frame in which its window measures itself (the
// backdrop without the dialog) is not put on screen; the next one, which
// shows it, is.
TEST_F(Concha, ElCuadroEnQueUnaVentanaSeMideNoSePresenta) {
    for (bool antiguo : {false, true}) {
        Mando m;
        Dialogo d;
        con_ventana(
            m,
            [&](prueba::X11& x, unsigned long w) {
                ASSERT_TRUE(prueba::esperar([&] { return x.imagen(w).en(10, 10) == GRIS; }, 10s));
                d.abierto = true;
                m.ui->pedir_repintado();
                EXPECT_TRUE(prueba::esperar(
                    [&] {
                        const prueba::ImagenX i = x.imagen(w);
                        return !i.vacia() && i.en(i.ancho / 2, i.alto / 2) == BLANCO && i.en(10, 10) != GRIS;
                    },
                    10s))
                    << "el diálogo no se vio" << (antiguo ? ", OpenGL 2.1" : ", OpenGL 3.3");
                ASSERT_GE(d.dibujados_al_medir, 0);
                ASSERT_GE(d.dibujados_al_mostrar, 0);
                EXPECT_EQ(d.dibujados_al_mostrar, d.dibujados_al_medir)
                    << "se presentó el cuadro en que el diálogo se medía"
                    << (antiguo ? ", OpenGL 2.1" : ", OpenGL 3.3");
            },
            antiguo, false,
            [&](ContextoCreacion& cc, Mando& mando) { return std::make_unique<AppDialogo>(cc, mando, d); });
    }
}

// Each change of a texture, asked for from another thread as the screen
// stream does, is one frame: the request that woke the window is served by
// the frame it woke, not by a second frame right after it.
TEST_F(Concha, UnCambioDeTexturaEsUnCuadro) {
    constexpr int CAMBIOS = 12;
    con_imagen(false, [&](ConImagen& c) {
        auto& [m, x, w, textura, lienzo] = c;
        auto subir = subidor(m, textura, lienzo, x, w);
        ASSERT_TRUE(subir(tiles(*lienzo, 1))) << "la imagen no se vio entera";
        ASSERT_TRUE(subir(tiles(*lienzo, 2, std::pair{0u, 0u}))) << "el primer mosaico no se vio";
        const uint64_t antes = m.actualizaciones;
        for (int i = 0; i < CAMBIOS; ++i) {
            const std::pair<uint32_t, uint32_t> donde{(i % 4) * LADO_MOSAICO, (i / 4 % 2) * LADO_MOSAICO};
            ASSERT_TRUE(subir(tiles(*lienzo, 3 + i, donde))) << "el cambio " << i << " no se vio";
        }
        // The frame after the last change, if any, is not counted: it
        // may still be on its way.
        EXPECT_LE(m.actualizaciones - antes, uint64_t{CAMBIOS + 2}) << "cuadros por " << CAMBIOS << " cambios";
    });
}

// A field that holds the keyboard from the start, with text in it and,
// while `sin_seleccion` holds, the cursor after it and nothing selected.
struct Campo {
    std::mutex m;
    std::string texto;
    std::atomic<bool> sin_seleccion{true};
};
class AppCampo final : public AppDeMando {
public:
    AppCampo(ContextoCreacion& cc, Mando& m, Campo& c) : AppDeMando(cc, m), c_(c) { m_.listo = true; }
    void update() override {
        empezar_cuadro();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 100));
        ImGui::Begin("campo", nullptr, ImGuiWindowFlags_NoDecoration);
        if (primero_) ImGui::SetKeyboardFocusHere();
        primero_ = false;
        ImGui::InputText(
            "##texto", buf_, sizeof buf_, ImGuiInputTextFlags_CallbackAlways,
            [](ImGuiInputTextCallbackData* d) {
                if (static_cast<Campo*>(d->UserData)->sin_seleccion)
                    d->CursorPos = d->SelectionStart = d->SelectionEnd = d->BufTextLen;
                return 0;
            },
            &c_);
        ImGui::End();
        std::lock_guard l(c_.m);
        c_.texto = buf_;
    }

private:
    Campo& c_;
    char buf_[64] = "viejo";
    bool primero_ = true;
};

// Ctrl+A and then a capital letter and another, all in one batch of events
// (as a quick typist or a loaded machine gives them): the text is replaced
// by both letters. Seen with the chord's keys held, the letters were dropped.
TEST_F(Concha, UnAtajoYLoQueSeEscribeTrasElEnUnSoloLote) {
    Mando m;
    Campo campo;
    con_ventana(
        m,
        [&](prueba::X11& x, unsigned long w) {
            ASSERT_EQ(prueba::ejecutar({"xdotool", "windowactivate", "--sync", std::to_string(w)}), 0);
            auto texto = [&] {
                std::lock_guard l(campo.m);
                return campo.texto;
            };
            ASSERT_TRUE(prueba::esperar([&] { return texto() == "viejo"; }));
            campo.sin_seleccion = false;
            Display* d = x.d();
            auto tecla = [&](KeySym k, bool abajo) { XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), abajo, 0); };
            tecla(XK_Control_L, true);
            tecla(XK_a, true);
            tecla(XK_a, false);
            tecla(XK_Control_L, false);
            tecla(XK_Shift_L, true);
            tecla(XK_c, true);
            tecla(XK_c, false);
            tecla(XK_Shift_L, false);
            tecla(XK_x, true);
            tecla(XK_x, false);
            XFlush(d);
            EXPECT_TRUE(prueba::esperar([&] { return texto() == "Cx"; }, 10s)) << "«" << texto() << "»";
        },
        false, false, [&](ContextoCreacion& cc, Mando& mando) { return std::make_unique<AppCampo>(cc, mando, campo); });
}
