// Putting a drawn frame on screen, whole or only the part that changed.
#pragma once

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>
#include <imgui.h>

#include <cstdint>
#include <span>
#include <vector>

namespace brinvel {

// A rectangle of framebuffer pixels, rows counted from the top.
struct AreaPixeles {
    int x0, y0, x1, y1;
};

// Puts the back buffer on screen: whole, or where the display's GLX can copy
// part of it (software GL), only the rectangle that changed, so a small
// animation costs its own pixels and not the window's.
// Software GL learns the window's size only at the first frame after a whole
// swap, makes its buffers anew (blank) when the size changed, and places a
// part by the size it learnt: a part drawn at any other size lands elsewhere,
// or outside its buffer (an X error that ends the program). So a part goes up
// only after two whole swaps at the window's present size, which is checked
// before drawing and again after.
class Presentador {
public:
    explicit Presentador(GLFWwindow* v) : v_(v) {
        if (glfwGetGLXWindow(v) != None && glfwExtensionSupported("GLX_MESA_copy_sub_buffer"))
            copiar_ = reinterpret_cast<CopiarParte>(glfwGetProcAddress("glXCopySubBufferMESA"));
    }
    // Whether a frame drawn at this size may go up in part.
    bool por_partes(int ancho, int alto) const {
        return copiar_ != nullptr && asentado_ && ancho == ancho_ && alto == alto_;
    }
    // After a whole swap at a new size, the next frame must be whole too.
    bool falta_asentar() const { return copiar_ != nullptr && !asentado_; }
    void todo(int ancho, int alto) {
        glfwSwapBuffers(v_);
        asentado_ = ancho == ancho_ && alto == alto_;
        ancho_ = ancho;
        alto_ = alto;
    }
    // Each rectangle (rows from the top of a framebuffer `alto` high). False,
    // with nothing put up, when the window changed size meanwhile: the caller
    // swaps whole.
    bool partes(std::span<const AreaPixeles> p, int alto) {
        int w = 0, h = 0;
        glfwGetFramebufferSize(v_, &w, &h);
        if (w != ancho_ || h != alto_) return false;
        for (const AreaPixeles& a : p)
            copiar_(glfwGetX11Display(), glfwGetGLXWindow(v_), a.x0, alto - a.y1, a.x1 - a.x0, a.y1 - a.y0);
        return true;
    }

private:
    using CopiarParte = void (*)(Display*, GLXDrawable, int, int, int, int);
    GLFWwindow* v_;
    CopiarParte copiar_ = nullptr;
    int ancho_ = -1, alto_ = -1;  // at the last whole swap
    bool asentado_ = false;       // and at the one before
};

// Pixels added around a changed shape: antialiased edges reach past it.
constexpr int MARGEN_ANTIALIAS = 1;

// The pixels that cover `area` (toolkit coordinates) and `margen` more on
// each side, within the framebuffer.
AreaPixeles a_pixeles(const ImVec4& area, const ImDrawData& d, int ancho, int alto, int margen);

// The smallest rectangle holding both.
AreaPixeles unir(const AreaPixeles& a, const AreaPixeles& b);

// A frame's changes painted each in its own pass where they lie apart: two
// small changes far from each other (a tile of the picture and a clock in the
// header) would otherwise cost the large rectangle between them. Parts whose
// union costs little more than both are joined; past MAXIMO_PARTES, all are.
constexpr int MAXIMO_PARTES = 8;
// What a pass costs beyond its pixels, counted in pixels.
constexpr long PIXELES_POR_PASADA = 64 * 64;
void juntar_partes(std::vector<AreaPixeles>& partes);

// What recortar_a and quitar_lo_tapado change in the draw data, kept to
// paint the next part from the whole frame again.
class ReservaDibujo {
public:
    void guardar(const ImDrawData& d);
    void restaurar(ImDrawData& d) const;

private:
    struct Lista {
        ImDrawList* lista;
        ImVector<ImDrawCmd> ordenes;
        ImVector<ImDrawIdx> indices;
    };
    std::vector<Lista> listas_;
};

// Keeps every draw command inside the pixels being painted again, and drops
// the triangles that lie wholly outside them, and the lists left with none:
// software GL spends its time per list and per triangle as well as per pixel.
void recortar_a(ImDrawData& d, const AreaPixeles& p);

// After recortar_a: where a rectangle of a texture in `opacas`, drawn with
// no transparency, covers all the pixels being painted, nothing drawn before
// it can show there. Those commands are dropped, and true tells that the
// pixels need no clearing either: software GL would otherwise shade each
// pixel of a changed picture three times (clear, panel, picture).
bool quitar_lo_tapado(ImDrawData& d, const AreaPixeles& p, std::span<const uintptr_t> opacas);

}  // namespace brinvel
