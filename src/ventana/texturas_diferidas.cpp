#include "ventana/texturas_diferidas.hpp"

#include "captura/imagen.hpp"
#include "captura/mosaicos.hpp"

// glext.h needs the GL types that GLFW's header brings.
#include <GLFW/glfw3.h>

#include <GL/glext.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

namespace brinvel {

namespace {

// Black is uploaded in bands of rows of about this many bytes, so a new
// texture never needs a whole black picture in memory.
constexpr size_t BYTES_BANDA_NEGRA = 1 << 20;

// The GL name of one texture, written by the window's thread once made.
struct Celda {
    std::atomic<unsigned> gl{0};
};

enum class Tipo { crear, mosaicos, completa, borrar };

struct Operacion {
    Tipo tipo = Tipo::crear;
    uint64_t clave = 0;
    std::shared_ptr<Celda> celda;
    uint32_t ancho = 0;
    uint32_t alto = 0;
    MosaicosDecodificados mosaicos;
    std::shared_ptr<Lienzo> lienzo;
    size_t bytes = 0;
};

// Binds a texture for the scope and puts the previous binding back.
class Enlace {
public:
    explicit Enlace(unsigned id) {
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previa_);
        glBindTexture(GL_TEXTURE_2D, id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    ~Enlace() { glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previa_)); }
    Enlace(const Enlace&) = delete;
    Enlace& operator=(const Enlace&) = delete;

private:
    GLint previa_ = 0;
};

// Whether the current context can read a texture's alpha as one: OpenGL 3.3,
// or 2.1 with the swizzle extension.
bool alfa_fijable() {
    GLFWwindow* v = glfwGetCurrentContext();
    const int mayor = v ? glfwGetWindowAttrib(v, GLFW_CONTEXT_VERSION_MAJOR) : 0;
    const int menor = v ? glfwGetWindowAttrib(v, GLFW_CONTEXT_VERSION_MINOR) : 0;
    return mayor > 3 || (mayor == 3 && menor >= 3) || glfwExtensionSupported("GL_ARB_texture_swizzle") ||
           glfwExtensionSupported("GL_EXT_texture_swizzle");
}

unsigned crear_gl(uint32_t ancho, uint32_t alto) {
    GLuint id = 0;
    glGenTextures(1, &id);
    Enlace e(id);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // A screen has no transparency: every texel samples opaque, whatever the
    // canvas holds where nothing was painted yet. Alpha read as one keeps the
    // canvas's layout, so uploads are plain copies; without that, the alpha
    // channel is left out (each upload then converts).
    if (alfa_fijable()) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(ancho), GLsizei(alto), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, GLsizei(ancho), GLsizei(alto), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    if (ancho == 0 || alto == 0) return id;
    const size_t fila = size_t{ancho} * 4;
    const uint32_t filas = uint32_t(std::clamp<size_t>(BYTES_BANDA_NEGRA / fila, 1, alto));
    std::vector<uint8_t> negro(fila * filas, 0);
    for (size_t i = 3; i < negro.size(); i += 4) negro[i] = 255;
    for (uint32_t y = 0; y < alto; y += filas) {
        const uint32_t h = std::min(filas, alto - y);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, GLint(y), GLsizei(ancho), GLsizei(h), GL_RGBA, GL_UNSIGNED_BYTE,
                        negro.data());
    }
    return id;
}

}  // namespace

struct TexturasDiferidas::Interior {
    mutable std::mutex m;
    std::deque<Operacion> ops;
    uint64_t siguiente = 1;
    size_t bytes = 0;  // of the queued tile updates

    // With the lock held: takes out this texture's queued operations that
    // match `quitar`, to be destroyed by the caller after the lock.
    std::vector<Operacion> quitar(uint64_t clave, bool (*filtro)(Tipo)) {
        std::vector<Operacion> fuera;
        std::deque<Operacion> quedan;
        for (auto& o : ops) {
            if (o.clave == clave && filtro(o.tipo)) {
                bytes -= o.bytes;
                fuera.push_back(std::move(o));
            } else {
                quedan.push_back(std::move(o));
            }
        }
        ops = std::move(quedan);
        return fuera;
    }
};

namespace {

class TexturaDiferida final : public TexturaUi {
public:
    TexturaDiferida(std::shared_ptr<TexturasDiferidas::Interior> in, uint64_t clave, std::shared_ptr<Celda> celda,
                    uint32_t ancho, uint32_t alto)
        : in_(std::move(in)), clave_(clave), celda_(std::move(celda)), ancho_(ancho), alto_(alto) {}

    ~TexturaDiferida() override {
        std::vector<Operacion> fuera;
        std::lock_guard l(in_->m);
        fuera = in_->quitar(clave_, [](Tipo) { return true; });
        const bool sin_hacer = std::any_of(fuera.begin(), fuera.end(), [](auto& o) { return o.tipo == Tipo::crear; });
        // The GL object is deleted where it lives: on the window's thread.
        if (!sin_hacer) {
            Operacion o;
            o.tipo = Tipo::borrar;
            o.clave = clave_;
            o.celda = celda_;
            in_->ops.push_back(std::move(o));
        }
    }

    uint32_t ancho() const override { return ancho_; }
    uint32_t alto() const override { return alto_; }
    uintptr_t id() const override { return celda_->gl.load(); }

    void actualizar(MosaicosDecodificados mosaicos, std::shared_ptr<Lienzo> lienzo) override {
        if (mosaicos.mosaicos.empty()) return;
        size_t bytes = 0;
        for (auto& m : mosaicos.mosaicos) bytes += size_t{m.ancho} * m.alto * 4;
        const uint64_t entera = uint64_t{ancho_} * alto_ * 4;
        Operacion o;
        o.clave = clave_;
        o.celda = celda_;
        o.ancho = ancho_;
        o.alto = alto_;
        std::vector<Operacion> fuera;
        std::lock_guard l(in_->m);
        uint64_t en_cola = bytes;
        for (auto& p : in_->ops)
            if (p.clave == clave_) en_cola += p.bytes;
        if (en_cola > entera) {
            // The window is not drawing (a modal dialog, a stall): one upload
            // of the latest picture replaces everything waiting.
            fuera = in_->quitar(clave_, [](Tipo t) { return t == Tipo::mosaicos || t == Tipo::completa; });
            o.tipo = Tipo::completa;
            o.lienzo = std::move(lienzo);
        } else {
            o.tipo = Tipo::mosaicos;
            o.mosaicos = std::move(mosaicos);
            o.bytes = bytes;
            in_->bytes += bytes;
        }
        in_->ops.push_back(std::move(o));
    }

private:
    std::shared_ptr<TexturasDiferidas::Interior> in_;
    uint64_t clave_;
    std::shared_ptr<Celda> celda_;
    uint32_t ancho_, alto_;
};

}  // namespace

TexturasDiferidas::TexturasDiferidas() : in_(std::make_shared<Interior>()) {}
TexturasDiferidas::~TexturasDiferidas() = default;

std::shared_ptr<TexturaUi> TexturasDiferidas::crear(const std::string&, uint32_t ancho, uint32_t alto) {
    auto celda = std::make_shared<Celda>();
    Operacion o;
    o.tipo = Tipo::crear;
    o.celda = celda;
    o.ancho = ancho;
    o.alto = alto;
    std::lock_guard l(in_->m);
    o.clave = in_->siguiente++;
    const uint64_t clave = o.clave;
    in_->ops.push_back(std::move(o));
    return std::make_shared<TexturaDiferida>(in_, clave, std::move(celda), ancho, alto);
}

size_t TexturasDiferidas::bytes_en_espera_para_pruebas() const {
    std::lock_guard l(in_->m);
    return in_->bytes;
}

TexturasAplicadas TexturasDiferidas::aplicar() {
    std::deque<Operacion> ops;
    {
        std::lock_guard l(in_->m);
        ops.swap(in_->ops);
        in_->bytes = 0;
    }
    TexturasAplicadas hecho;
    auto zona = [&](const Operacion& o, unsigned id, uint32_t x, uint32_t y, uint32_t ancho, uint32_t alto) {
        hecho.zonas.push_back({uintptr_t{id}, o.ancho, o.alto, x, y, x + ancho, y + alto});
    };
    for (auto& o : ops) {
        switch (o.tipo) {
            case Tipo::crear:
                o.celda->gl = crear_gl(o.ancho, o.alto);
                hechas_.push_back(o.celda->gl);
                hecho.todo = true;
                break;
            case Tipo::mosaicos: {
                const unsigned id = o.celda->gl;
                if (!id) break;
                Enlace e(id);
                for (auto& m : o.mosaicos.mosaicos) {
                    glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(m.x), GLint(m.y), GLsizei(m.ancho), GLsizei(m.alto),
                                    GL_RGBA, GL_UNSIGNED_BYTE, m.pixeles.data());
                    zona(o, id, m.x, m.y, m.ancho, m.alto);
                }
                break;
            }
            case Tipo::completa: {
                const unsigned id = o.celda->gl;
                if (!id || !o.lienzo) break;
                std::lock_guard l(o.lienzo->cerrojo);
                auto& img = o.lienzo->imagen;
                if (!img || img->ancho != o.ancho || img->alto != o.alto) break;
                Enlace e(id);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(o.ancho), GLsizei(o.alto), GL_RGBA, GL_UNSIGNED_BYTE,
                                img->pixeles.data());
                zona(o, id, 0, 0, o.ancho, o.alto);
                break;
            }
            case Tipo::borrar: {
                const GLuint id = o.celda->gl.exchange(0);
                if (id) glDeleteTextures(1, &id);
                std::erase(hechas_, uintptr_t{id});
                hecho.todo = true;
                break;
            }
        }
    }
    hecho.opacas = hechas_;
    return hecho;
}

}  // namespace brinvel
