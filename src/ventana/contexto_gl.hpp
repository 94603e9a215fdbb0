// The GL side of the window: repaint requests and texture staging for the
// application (ContextoGlfw), and GL textures made on the main thread.
#pragma once

#include "estado/contexto_ui.hpp"
#include "ventana/ritmo.hpp"
#include "ventana/senales_glfw.hpp"
#include "ventana/texturas_diferidas.hpp"
#include "ventana/ventana.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace brinvel {

// Repaint requests from any thread: two deadlines, "now" and "later", kept as
// nanoseconds since the clock's epoch, INT64_MAX meaning "none".
class ContextoGlfw final : public ContextoUi {
public:
    using Reloj = std::chrono::steady_clock;

    void pedir_repintado() override { pedir_repintado_tras(std::chrono::milliseconds(0)); }

    void pedir_repintado_tras(std::chrono::milliseconds espera) override {
        const bool ya = espera.count() <= 0;
        std::atomic<int64_t>& plazo = ya ? inmediato_ : diferido_;
        int64_t t = (Reloj::now() + std::max(espera, std::chrono::milliseconds(0))).time_since_epoch().count();
        int64_t actual = plazo.load();
        while (t < actual && !plazo.compare_exchange_weak(actual, t)) {}
        if (ya && activo_.load()) glfwPostEmptyEvent();
    }

    int lado_maximo_textura() const override { return lado_maximo_; }

    std::shared_ptr<TexturaUi> crear_textura(const std::string& nombre, uint32_t ancho, uint32_t alto) override {
        return texturas_.crear(nombre, ancho, alto);
    }
    // The main thread, before the frame is drawn: what changed on screen.
    TexturasAplicadas aplicar_texturas() { return texturas_.aplicar(); }

    // Takes the pending requests, leaving none.
    PedidosRepintado tomar_pedidos() {
        PedidosRepintado p;
        const int64_t a = inmediato_.exchange(INT64_MAX), b = diferido_.exchange(INT64_MAX);
        if (a != INT64_MAX) p.inmediato = InstanteCuadro(Reloj::duration(a));
        if (b != INT64_MAX) p.diferido = InstanteCuadro(Reloj::duration(b));
        return p;
    }

    // A frame starts at `inicio`: requests due by then are served by it. Left
    // pending, a request made during the wait that this frame ends would
    // draw a second frame at once for nothing.
    void atender_hasta(InstanteCuadro inicio) {
        const int64_t t = inicio.time_since_epoch().count();
        for (std::atomic<int64_t>* plazo : {&inmediato_, &diferido_}) {
            int64_t actual = plazo->load();
            while (actual <= t && !plazo->compare_exchange_weak(actual, INT64_MAX)) {}
        }
    }

    void fijar_lado_maximo(int l) { lado_maximo_ = l; }
    void desactivar() { activo_ = false; }

private:
    std::atomic<int64_t> inmediato_{INT64_MAX};
    std::atomic<int64_t> diferido_{INT64_MAX};
    std::atomic<bool> activo_{true};
    int lado_maximo_ = 4096;
    TexturasDiferidas texturas_;
};

// A GL texture; deleted with its last holder, on the main thread. The
// window whose context is current is the one that shows it.
class TexturaGl final : public Textura {
public:
    TexturaGl(int ancho, int alto, const uint8_t* rgba) : ancho_(ancho), alto_(alto) {
        GLint previa = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previa);
        glGenTextures(1, &id_);
        glBindTexture(GL_TEXTURE_2D, id_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, ancho, alto, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previa));
        marcar_cambio();
    }
    ~TexturaGl() override {
        glDeleteTextures(1, &id_);
        marcar_cambio();
    }
    ImTextureID id() const override { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id_)); }
    int ancho() const override { return ancho_; }
    int alto() const override { return alto_; }
    void actualizar(int x, int y, int ancho, int alto, const uint8_t* rgba) override {
        GLint previa = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previa);
        glBindTexture(GL_TEXTURE_2D, id_);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, ancho, alto, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previa));
        marcar_cambio();
    }

private:
    static void marcar_cambio() {
        if (SenalesGlfw* s = SenalesGlfw::del_contexto_actual()) s->texturas_cambiaron = true;
    }

    GLuint id_ = 0;
    int ancho_, alto_;
};

class CargadorGl final : public CargadorTexturas {
public:
    std::shared_ptr<Textura> cargar(const std::string&, int ancho, int alto, const uint8_t* rgba) override {
        return std::make_shared<TexturaGl>(ancho, alto, rgba);
    }
};

}  // namespace brinvel
