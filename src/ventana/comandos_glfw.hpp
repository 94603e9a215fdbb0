// The window commands the frame driver gives (ComandosVentana), queued during
// a frame and applied after it, and the window's state kept between reads.
#pragma once

#include "plataforma/botones_x11.hpp"
#include "ventana/arrastre_x11.hpp"
#include "ventana/grabador_entrada.hpp"
#include "ventana/senales_glfw.hpp"
#include "ventana/ventana.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>
#include <imgui.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace brinvel {

// The window's state is read from the server again at least this often, in
// case a change came without an event (the frame extents have none).
constexpr std::chrono::seconds VIGENCIA_ESTADO_VENTANA{5};

// Window commands of one frame, applied after it has been drawn.
class ComandosGlfw final : public ComandosVentana {
public:
    using Reloj = std::chrono::steady_clock;

    ComandosGlfw(GLFWwindow* v, SenalesGlfw& senales, bool maximizar, const GrabadorEntrada* grabador, float escala)
        : v_(v), senales_(senales), grabador_(grabador), escala_(escala) {
        botones_ = {true, true, maximizar};
        redimensionable_ = glfwGetWindowAttrib(v, GLFW_RESIZABLE) == GLFW_TRUE;
        fijar_botones_x11(v_, botones_[0], botones_[1], botones_[2], redimensionable_);
    }

    // Each value asked of the server is a round trip: they are kept until
    // the window's events, an input event or our own commands say they may
    // have changed, and for a few seconds at most.
    EstadoVentana estado() const override {
        const auto ahora = Reloj::now();
        if (tomar(senales_.ventana_cambio) || !leido_ || ahora - leido_en_ > VIGENCIA_ESTADO_VENTANA) {
            leido_ = leer_estado();
            leido_en_ = ahora;
        }
        EstadoVentana e = *leido_;
        e.minimizada = senales_.minimizada;
        e.pantalla_completa = glfwGetWindowMonitor(v_) != nullptr;
        return e;
    }
    void olvidar_estado() { leido_.reset(); }

    void minimizar(bool si) override {
        cola_.push_back([this, si] {
            if (si)
                glfwIconifyWindow(v_);
            else if (glfwGetWindowAttrib(v_, GLFW_ICONIFIED))
                glfwRestoreWindow(v_);
        });
    }
    void maximizar(bool si) override {
        cola_.push_back([this, si] {
            if (si)
                glfwMaximizeWindow(v_);
            else if (glfwGetWindowAttrib(v_, GLFW_MAXIMIZED))
                glfwRestoreWindow(v_);
        });
    }
    void pantalla_completa(bool si) override {
        cola_.push_back([this, si] {
            bool ahora = glfwGetWindowMonitor(v_) != nullptr;
            if (si == ahora) return;
            if (si) {
                glfwGetWindowPos(v_, &ventana_antes_[0], &ventana_antes_[1]);
                glfwGetWindowSize(v_, &ventana_antes_[2], &ventana_antes_[3]);
                GLFWmonitor* m = monitor_de_ventana();
                const GLFWvidmode* modo = m ? glfwGetVideoMode(m) : nullptr;
                if (m && modo) glfwSetWindowMonitor(v_, m, 0, 0, modo->width, modo->height, modo->refreshRate);
            } else {
                glfwSetWindowMonitor(v_, nullptr, ventana_antes_[0], ventana_antes_[1], ventana_antes_[2],
                                     ventana_antes_[3], 0);
            }
        });
    }
    void redimensionable(bool si) override {
        cola_.push_back([this, si] {
            redimensionable_ = si;
            glfwSetWindowAttrib(v_, GLFW_RESIZABLE, si ? GLFW_TRUE : GLFW_FALSE);
            fijar_botones_x11(v_, botones_[0], botones_[1], botones_[2], redimensionable_);
        });
    }
    void botones(bool cerrar, bool minimizar, bool maximizar) override {
        cola_.push_back([this, cerrar, minimizar, maximizar] {
            botones_ = {cerrar, minimizar, maximizar};
            fijar_botones_x11(v_, cerrar, minimizar, maximizar, redimensionable_);
        });
    }
    void tamano_interior(ImVec2 t) override {
        cola_.push_back([this, t] { glfwSetWindowSize(v_, pixeles(t.x), pixeles(t.y)); });
    }
    void tamano_minimo(ImVec2 t) override {
        cola_.push_back([this, t] {
            int w = t.x > 0 ? pixeles(t.x) : GLFW_DONT_CARE;
            int h = t.y > 0 ? pixeles(t.y) : GLFW_DONT_CARE;
            glfwSetWindowSizeLimits(v_, w, h, GLFW_DONT_CARE, GLFW_DONT_CARE);
        });
    }
    void posicion_exterior(ImVec2 p) override {
        cola_.push_back([this, p] {
            const MarcoVentana marco = marco_x11(v_);
            glfwSetWindowPos(v_, pixeles(p.x) + marco.izquierda, pixeles(p.y) + marco.arriba);
        });
    }
    void nivel(NivelVentana n) override {
        cola_.push_back([this, n] {
            glfwSetWindowAttrib(v_, GLFW_FLOATING, n == NivelVentana::SiempreEncima ? GLFW_TRUE : GLFW_FALSE);
        });
    }
    void enfocar() override {
        cola_.push_back([this] {
            glfwShowWindow(v_);
            glfwFocusWindow(v_);
        });
    }
    void pedir_atencion() override {
        cola_.push_back([this] { glfwRequestWindowAttention(v_); });
    }
    void capturar(ManejadorCaptura m) override { captura_ = std::move(m); }
    bool captura_pendiente() const { return static_cast<bool>(captura_); }
    const std::vector<EventoEntrada>& eventos() const override { return grabador_->del_cuadro(); }
    void cursor_cruz() override { cruz_ = true; }
    unsigned long id_x11() const override { return static_cast<unsigned long>(glfwGetX11Window(v_)); }
    bool arrastrando_archivos() const override { return vigia_ && vigia_->arrastrando(); }
    void vigilar_arrastre(VigiaArrastre* v) { vigia_ = v; }

    // The crosshair asked for in the frame just drawn, and kept through the
    // next NewFrame (the backend would put its own pointer back).
    void aplicar_cursor() {
        ImGuiIO& io = ImGui::GetIO();
        if (cruz_) {
            if (!cursor_cruz_) cursor_cruz_ = glfwCreateStandardCursor(GLFW_CROSSHAIR_CURSOR);
            // Each setting is a request to the server; while the flag holds,
            // nothing else changes the pointer.
            if (!cruz_puesta_) glfwSetCursor(v_, cursor_cruz_);
            cruz_puesta_ = true;
            io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        } else {
            cruz_puesta_ = false;
            io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
        }
        cruz_ = false;
    }
    ~ComandosGlfw() override {
        if (cursor_cruz_) glfwDestroyCursor(cursor_cruz_);
    }

    // After the frame is drawn into the back buffer: hands the picture over.
    void entregar_captura() {
        if (!captura_) return;
        auto manejador = std::move(captura_);
        captura_ = nullptr;
        CapturaVentana c;
        glfwGetFramebufferSize(v_, &c.ancho, &c.alto);
        c.rgba.resize(static_cast<size_t>(c.ancho) * c.alto * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, c.ancho, c.alto, GL_RGBA, GL_UNSIGNED_BYTE, c.rgba.data());
        // GL rows run bottom to top.
        size_t fila = static_cast<size_t>(c.ancho) * 4;
        std::vector<uint8_t> tmp(fila);
        for (int y = 0; y < c.alto / 2; ++y) {
            uint8_t* a = c.rgba.data() + y * fila;
            uint8_t* b = c.rgba.data() + (c.alto - 1 - y) * fila;
            std::memcpy(tmp.data(), a, fila);
            std::memcpy(a, b, fila);
            std::memcpy(b, tmp.data(), fila);
        }
        manejador(c);
    }

    // Applies the queued commands; true when any was applied.
    bool aplicar() {
        if (cola_.empty()) return false;
        auto cola = std::move(cola_);
        cola_.clear();
        for (auto& c : cola) c();
        return true;
    }

private:
    EstadoVentana leer_estado() const {
        EstadoVentana e;
        e.maximizada = glfwGetWindowAttrib(v_, GLFW_MAXIMIZED) == GLFW_TRUE;
        e.enfocada = glfwGetWindowAttrib(v_, GLFW_FOCUSED) == GLFW_TRUE;
        int w = 0, h = 0, x = 0, y = 0;
        glfwGetWindowSize(v_, &w, &h);
        e.tamano_interior = ImVec2(puntos(w), puntos(h));
        glfwGetWindowPos(v_, &x, &y);
        // The outer position: the inner one less the frame the window manager
        // adds, read without asking (asking blocks while iconified).
        const MarcoVentana marco = marco_x11(v_);
        e.posicion_exterior = ImVec2(puntos(x - marco.izquierda), puntos(y - marco.arriba));
        // The monitor's size is asked again only when the window or the
        // monitors moved: each question is several round trips to the server.
        const std::array<int, 4> donde{x, y, w, h};
        if (!monitor_listo_ || donde != monitor_para_ || tomar(senales_.monitores_cambiaron)) {
            monitor_listo_ = true;
            monitor_para_ = donde;
            monitor_.reset();
            if (GLFWmonitor* m = monitor_de_ventana(x, y, w, h)) {
                if (const GLFWvidmode* modo = glfwGetVideoMode(m))
                    monitor_ = ImVec2(puntos(modo->width), puntos(modo->height));
            }
        }
        e.tamano_monitor = monitor_;
        return e;
    }

    GLFWmonitor* monitor_de_ventana() const {
        int x = 0, y = 0, w = 0, h = 0;
        glfwGetWindowPos(v_, &x, &y);
        glfwGetWindowSize(v_, &w, &h);
        return monitor_de_ventana(x, y, w, h);
    }
    GLFWmonitor* monitor_de_ventana(int x, int y, int w, int h) const {
        if (GLFWmonitor* m = glfwGetWindowMonitor(v_)) return m;
        int cx = x + w / 2, cy = y + h / 2;
        int n = 0;
        GLFWmonitor** ms = glfwGetMonitors(&n);
        for (int i = 0; i < n; ++i) {
            int mx = 0, my = 0;
            glfwGetMonitorPos(ms[i], &mx, &my);
            const GLFWvidmode* modo = glfwGetVideoMode(ms[i]);
            if (modo && cx >= mx && cx < mx + modo->width && cy >= my && cy < my + modo->height) return ms[i];
        }
        return glfwGetPrimaryMonitor();
    }

    // The application's points and the window system's pixels.
    int pixeles(float p) const { return static_cast<int>(std::lround(p * escala_)); }
    float puntos(int p) const { return static_cast<float>(p) / escala_; }

    GLFWwindow* v_;
    SenalesGlfw& senales_;  // the window's, which outlive these commands
    const GrabadorEntrada* grabador_;
    float escala_;
    VigiaArrastre* vigia_ = nullptr;
    GLFWcursor* cursor_cruz_ = nullptr;
    bool cruz_ = false;
    bool cruz_puesta_ = false;  // the crosshair is the window's pointer
    std::vector<std::function<void()>> cola_;
    ManejadorCaptura captura_;
    std::array<bool, 3> botones_{true, true, false};
    mutable std::optional<EstadoVentana> leido_;
    mutable Reloj::time_point leido_en_;
    mutable bool monitor_listo_ = false;
    mutable std::optional<ImVec2> monitor_;
    mutable std::array<int, 4> monitor_para_{};
    bool redimensionable_ = false;
    int ventana_antes_[4] = {0, 0, 880, 500};
};

}  // namespace brinvel
