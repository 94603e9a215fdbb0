// Textures asked for from other threads, applied by the GL thread: what the
// texture holds equals the canvas, the queue stays bounded, and a texture
// released on a worker is deleted on the GL thread.
#include <gtest/gtest.h>

#include "apoyo/mosaicos_prueba.hpp"
#include "apoyo/servidor_x.hpp"
#include "captura/jpeg.hpp"
#include "captura/mosaicos.hpp"
#include "ventana/concha.hpp"
#include "ventana/texturas_diferidas.hpp"

#include <GLFW/glfw3.h>

#include <thread>
#include <tuple>

namespace brinvel {
namespace {

// A hidden window whose context is current on the test thread.
class ContextoGl {
public:
    explicit ContextoGl(bool opengl21) {
        if (!glfwInit()) return;
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        pedir_contexto_gl(opengl21);
        v_ = glfwCreateWindow(64, 64, "texturas", nullptr, nullptr);
        if (v_) glfwMakeContextCurrent(v_);
    }
    ~ContextoGl() {
        if (v_) glfwDestroyWindow(v_);
        glfwTerminate();
    }
    bool listo() const { return v_ != nullptr; }

private:
    GLFWwindow* v_ = nullptr;
};

std::vector<uint8_t> leer_textura(unsigned id, uint32_t w, uint32_t h) {
    std::vector<uint8_t> v(size_t{w} * h * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, v.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

std::vector<Mosaico> mosaicos(uint32_t w, uint32_t h, int semilla) { return prueba::mosaicos_de_prueba(w, h, semilla); }

class TexturasGl : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        REQUIERE_XVFB(x);
        gl = std::make_unique<ContextoGl>(GetParam());
        ASSERT_TRUE(gl->listo()) << "sin contexto OpenGL " << (GetParam() ? "2.1" : "3.3");
    }
    void TearDown() override { gl.reset(); }

    prueba::ServidorX x{"640x480x24"};
    std::unique_ptr<ContextoGl> gl;
};

TEST_P(TexturasGl, LaTexturaIgualaAlLienzoYSeBorraEnElHiloGl) {
    TexturasDiferidas texturas;
    auto lienzo = std::make_shared<Lienzo>();
    const uint32_t w = 192, h = 128;
    // Made and updated from a worker, as the screen receiver does.
    std::shared_ptr<TexturaUi> t;
    std::thread([&] {
        t = texturas.crear("pantalla-remota", w, h);
        auto m = pintar_cuadro(mosaicos(w, h, 1), *lienzo, w, h);
        ASSERT_TRUE(m);
        t->actualizar(std::move(*m), lienzo);
    }).join();
    EXPECT_EQ(t->id(), 0u);
    texturas.aplicar();
    const unsigned id = unsigned(t->id());
    ASSERT_NE(id, 0u);
    EXPECT_EQ(leer_textura(id, w, h), lienzo->imagen->pixeles);

    // Many updates while nothing is drawn: the queue holds at most a picture's worth.
    for (int i = 2; i < 8; ++i) {
        auto m = pintar_cuadro(mosaicos(w, h, i), *lienzo, w, h);
        ASSERT_TRUE(m);
        t->actualizar(std::move(*m), lienzo);
        EXPECT_LE(texturas.bytes_en_espera_para_pruebas(), size_t{w} * h * 4);
    }
    texturas.aplicar();
    EXPECT_EQ(leer_textura(id, w, h), lienzo->imagen->pixeles);

    // Released on another thread: deleted at the next apply, on this one.
    std::thread([t = std::move(t)]() mutable { t.reset(); }).join();
    EXPECT_TRUE(glIsTexture(id));
    texturas.aplicar();
    EXPECT_FALSE(glIsTexture(id));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TexturasGl, TexturaNuevaNegraOpacaYSinHacerSiSeSueltaAntes) {
    TexturasDiferidas texturas;
    auto t = texturas.crear("x", 1500, 900);
    auto nunca = texturas.crear("y", 10, 10);
    nunca.reset();  // never made: nothing to delete
    texturas.aplicar();
    ASSERT_NE(t->id(), 0u);
    auto v = leer_textura(unsigned(t->id()), 1500, 900);
    bool negro = true;
    for (size_t i = 0; i < v.size(); i += 4)
        negro = negro && v[i] == 0 && v[i + 1] == 0 && v[i + 2] == 0 && v[i + 3] == 255;
    EXPECT_TRUE(negro);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// One tile changes: only its rectangle is uploaded, and the texture equals
// the canvas; a texture made or deleted is told as such.
TEST_P(TexturasGl, UnMosaicoSubeSoloSuRectangulo) {
    TexturasDiferidas texturas;
    auto lienzo = std::make_shared<Lienzo>();
    const uint32_t w = 192, h = 128;
    auto t = texturas.crear("pantalla-remota", w, h);
    auto todos = pintar_cuadro(mosaicos(w, h, 1), *lienzo, w, h);
    ASSERT_TRUE(todos);
    t->actualizar(std::move(*todos), lienzo);
    const TexturasAplicadas primera = texturas.aplicar();
    EXPECT_TRUE(primera.todo);
    EXPECT_EQ(primera.zonas.size(), size_t{(w / LADO_MOSAICO) * (h / LADO_MOSAICO)});

    std::vector<Mosaico> uno;
    for (auto& m : mosaicos(w, h, 5))
        if (m.x == LADO_MOSAICO && m.y == LADO_MOSAICO) uno.push_back(std::move(m));
    auto m = pintar_cuadro(uno, *lienzo, w, h);
    ASSERT_TRUE(m);
    t->actualizar(std::move(*m), lienzo);
    const TexturasAplicadas hecho = texturas.aplicar();
    EXPECT_FALSE(hecho.todo);
    ASSERT_EQ(hecho.zonas.size(), 1u);
    const ZonaTextura& z = hecho.zonas[0];
    EXPECT_EQ(z.id, t->id());
    EXPECT_EQ(std::tuple(z.ancho, z.alto), std::tuple(w, h));
    EXPECT_EQ(std::tuple(z.x0, z.y0, z.x1, z.y1),
              std::tuple(LADO_MOSAICO, LADO_MOSAICO, 2 * LADO_MOSAICO, 2 * LADO_MOSAICO));
    EXPECT_EQ(leer_textura(unsigned(t->id()), w, h), lienzo->imagen->pixeles);
    EXPECT_FALSE(texturas.aplicar().algo()) << "nada que hacer";

    t.reset();
    EXPECT_TRUE(texturas.aplicar().todo);
}

INSTANTIATE_TEST_SUITE_P(Renderizadores, TexturasGl, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "OpenGL21" : "OpenGL33"; });

}  // namespace
}  // namespace brinvel
