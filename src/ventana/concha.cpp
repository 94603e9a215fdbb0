#include "ventana/concha.hpp"

#include "plataforma/botones_x11.hpp"
#include "ventana/arrastre_x11.hpp"
#include "ventana/cambio_cuadro.hpp"
#include "ventana/texturas_diferidas.hpp"
#include "ventana/grabador_entrada.hpp"
#include "ventana/ritmo.hpp"
#include "ventana/teclas_breves.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace brinvel {

namespace {

// GLFW reports errors through a callback; the last one explains a failure.
std::mutex ERROR_GLFW_M;
std::string ERROR_GLFW;

void al_error_glfw(int codigo, const char* descripcion) {
    std::lock_guard l(ERROR_GLFW_M);
    ERROR_GLFW = std::string(descripcion ? descripcion : "error de GLFW") + " (" + std::to_string(codigo) + ")";
}

std::string ultimo_error_glfw(const char* que) {
    std::lock_guard l(ERROR_GLFW_M);
    return ERROR_GLFW.empty() ? std::string(que) : std::string(que) + ": " + ERROR_GLFW;
}

using Reloj = std::chrono::steady_clock;

constexpr std::chrono::milliseconds HOLGURA_DESPERTAR{3};
// Frames after an event: release, what the click opens, its first visible frame.
constexpr int CUADROS_ASENTAR = 3;
// Content scales outside these bounds are taken for a misreport: 1 instead.
constexpr float ESCALA_MINIMA = 0.5f;
constexpr float ESCALA_MAXIMA = 4.0f;
// Pixels added around a changed area: antialiased edges reach past their shapes.
constexpr int MARGEN_AREA = 1;
// The window's state is read from the server again at least this often, in
// case a change came without an event (the frame extents have none).
constexpr std::chrono::seconds VIGENCIA_ESTADO_VENTANA{5};

// Set on the main thread when what is on screen can change without the draw
// data showing it: a texture's pixels, or the window shown again (expose).
bool TEXTURAS_CAMBIARON = false;
bool EXPUESTA = false;
// Kept from the window's events: asking the server each frame costs a round trip.
bool MINIMIZADA = false;

// Set when the window moved, changed size, was maximised, iconified or shown
// again: what ComandosGlfw::estado keeps from the server is read anew.
bool VENTANA_CAMBIO = true;
// Set by every window event that is not input (input is in the recorder):
// the toolkit's backend then reads the window and pointer again.
bool EVENTO_VENTANA = true;

void al_exponerse(GLFWwindow*) { EXPUESTA = VENTANA_CAMBIO = EVENTO_VENTANA = true; }
void al_minimizarse(GLFWwindow*, int si) {
    MINIMIZADA = si == GLFW_TRUE;
    VENTANA_CAMBIO = EVENTO_VENTANA = true;
}
void al_mover_ventana(GLFWwindow*, int, int) { VENTANA_CAMBIO = EVENTO_VENTANA = true; }
void al_redimensionar(GLFWwindow*, int, int) { VENTANA_CAMBIO = EVENTO_VENTANA = true; }
void al_maximizarse(GLFWwindow*, int) { VENTANA_CAMBIO = EVENTO_VENTANA = true; }
void al_cruzar_borde(GLFWwindow*, int) { EVENTO_VENTANA = true; }
// Monitors were plugged, unplugged or changed mode.
bool MONITORES_CAMBIARON = false;
void al_cambiar_monitores(GLFWmonitor*, int) { MONITORES_CAMBIARON = VENTANA_CAMBIO = EVENTO_VENTANA = true; }

bool tomar(bool& b) { return std::exchange(b, false); }

// A window of the frame just laid out that is not on screen yet: hidden while
// it measures itself, appearing, or a popup opened but not yet begun.
bool ventanas_por_mostrarse() {
    const ImGuiContext& g = *GImGui;
    for (const ImGuiWindow* w : g.Windows)
        if (w->Active && (w->Hidden || w->Appearing)) return true;
    for (const ImGuiPopupData& p : g.OpenPopupStack)
        if (!p.Window) return true;
    return false;
}

// Holds the keys tapped since the last frame down (or lets them go again),
// with the modifiers the backend derives from them.
void sostener_teclas(const std::vector<int>& teclas, bool abajo) {
    ImGuiIO& io = ImGui::GetIO();
    for (int t : teclas)
        if (t >= 0 && t < IM_ARRAYSIZE(io.KeysDown)) io.KeysDown[t] = abajo;
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

// Repaint requests from any thread: two deadlines, "now" and "later", kept as
// nanoseconds since the clock's epoch, INT64_MAX meaning "none".
class ContextoGlfw final : public ContextoUi {
public:
    void pedir_repintado() override { pedir_repintado_tras(std::chrono::milliseconds(0)); }

    void pedir_repintado_tras(std::chrono::milliseconds espera) override {
        const bool ya = espera.count() <= 0;
        std::atomic<int64_t>& plazo = ya ? inmediato_ : diferido_;
        int64_t t = (Reloj::now() + std::max(espera, std::chrono::milliseconds(0))).time_since_epoch().count();
        int64_t actual = plazo.load();
        while (t < actual && !plazo.compare_exchange_weak(actual, t)) {
        }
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

    void fijar_lado_maximo(int l) { lado_maximo_ = l; }
    void desactivar() { activo_ = false; }

private:
    std::atomic<int64_t> inmediato_{INT64_MAX};
    std::atomic<int64_t> diferido_{INT64_MAX};
    std::atomic<bool> activo_{true};
    int lado_maximo_ = 4096;
    TexturasDiferidas texturas_;
};

// A GL texture; deleted with its last holder, on the main thread.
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
        TEXTURAS_CAMBIARON = true;
    }
    ~TexturaGl() override {
        glDeleteTextures(1, &id_);
        TEXTURAS_CAMBIARON = true;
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
        TEXTURAS_CAMBIARON = true;
    }

private:
    GLuint id_ = 0;
    int ancho_, alto_;
};

class CargadorGl final : public CargadorTexturas {
public:
    std::shared_ptr<Textura> cargar(const std::string&, int ancho, int alto, const uint8_t* rgba) override {
        return std::make_shared<TexturaGl>(ancho, alto, rgba);
    }
};

// Window commands of one frame, applied after it has been drawn.
class ComandosGlfw final : public ComandosVentana {
public:
    ComandosGlfw(GLFWwindow* v, bool maximizar, const GrabadorEntrada* grabador, float escala)
        : v_(v), grabador_(grabador), escala_(escala) {
        botones_ = {true, true, maximizar};
        redimensionable_ = glfwGetWindowAttrib(v, GLFW_RESIZABLE) == GLFW_TRUE;
        fijar_botones_x11(v_, botones_[0], botones_[1], botones_[2], redimensionable_);
    }

    // Each value asked of the server is a round trip: they are kept until
    // the window's events, an input event or our own commands say they may
    // have changed, and for a few seconds at most.
    EstadoVentana estado() const override {
        const auto ahora = Reloj::now();
        if (std::exchange(VENTANA_CAMBIO, false) || !leido_ || ahora - leido_en_ > VIGENCIA_ESTADO_VENTANA) {
            leido_ = leer_estado();
            leido_en_ = ahora;
        }
        EstadoVentana e = *leido_;
        e.minimizada = MINIMIZADA;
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
        cola_.push_back([this, t] {
            glfwSetWindowSize(v_, pixeles(t.x), pixeles(t.y));
        });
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
            glfwSetCursor(v_, cursor_cruz_);
            io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
        } else {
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
        if (!monitor_listo_ || donde != monitor_para_ || std::exchange(MONITORES_CAMBIARON, false)) {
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
    const GrabadorEntrada* grabador_;
    float escala_;
    VigiaArrastre* vigia_ = nullptr;
    GLFWcursor* cursor_cruz_ = nullptr;
    bool cruz_ = false;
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
    // x, y from the lower left corner, as GL counts. False, with nothing put
    // up, when the window changed size meanwhile: the caller swaps whole.
    bool parte(int x, int y, int ancho, int alto) {
        int w = 0, h = 0;
        glfwGetFramebufferSize(v_, &w, &h);
        if (w != ancho_ || h != alto_) return false;
        copiar_(glfwGetX11Display(), glfwGetGLXWindow(v_), x, y, ancho, alto);
        return true;
    }

private:
    using CopiarParte = void (*)(Display*, GLXDrawable, int, int, int, int);
    GLFWwindow* v_;
    CopiarParte copiar_ = nullptr;
    int ancho_ = -1, alto_ = -1;  // at the last whole swap
    bool asentado_ = false;       // and at the one before
};

// A rectangle of framebuffer pixels, rows counted from the top.
struct AreaPixeles {
    int x0, y0, x1, y1;
};

// The pixels that cover `area` (toolkit coordinates), within the framebuffer.
AreaPixeles a_pixeles(const ImVec4& area, const ImDrawData& d, int ancho, int alto) {
    const float sx = d.FramebufferScale.x, sy = d.FramebufferScale.y;
    AreaPixeles p;
    p.x0 = std::clamp(static_cast<int>(std::floor((area.x - d.DisplayPos.x) * sx)) - MARGEN_AREA, 0, ancho);
    p.y0 = std::clamp(static_cast<int>(std::floor((area.y - d.DisplayPos.y) * sy)) - MARGEN_AREA, 0, alto);
    p.x1 = std::clamp(static_cast<int>(std::ceil((area.z - d.DisplayPos.x) * sx)) + MARGEN_AREA, p.x0, ancho);
    p.y1 = std::clamp(static_cast<int>(std::ceil((area.w - d.DisplayPos.y) * sy)) + MARGEN_AREA, p.y0, alto);
    return p;
}

// Keeps every draw command inside the pixels being painted again, and drops
// the triangles that lie wholly outside them, and the lists left with none:
// software GL spends its time per list and per triangle as well as per pixel.
void recortar_a(ImDrawData& d, const AreaPixeles& p) {
    const ImVec4 r(d.DisplayPos.x + p.x0 / d.FramebufferScale.x, d.DisplayPos.y + p.y0 / d.FramebufferScale.y,
                   d.DisplayPos.x + p.x1 / d.FramebufferScale.x, d.DisplayPos.y + p.y1 / d.FramebufferScale.y);
    int quedan_listas = 0;
    for (int i = 0; i < d.CmdListsCount; ++i) {
        ImDrawList& l = *d.CmdLists[i];
        bool pinta = false;
        for (ImDrawCmd& c : l.CmdBuffer) {
            c.ClipRect.x = std::max(c.ClipRect.x, r.x);
            c.ClipRect.y = std::max(c.ClipRect.y, r.y);
            c.ClipRect.z = std::min(c.ClipRect.z, r.z);
            c.ClipRect.w = std::min(c.ClipRect.w, r.w);
            if (c.UserCallback) {
                pinta = true;
                continue;
            }
            if (!(c.ClipRect.x < c.ClipRect.z && c.ClipRect.y < c.ClipRect.w)) {
                c.ElemCount = 0;
                continue;
            }
            ImDrawIdx* idx = l.IdxBuffer.Data + c.IdxOffset;
            const ImDrawVert* vtx = l.VtxBuffer.Data + c.VtxOffset;
            unsigned quedan = 0;
            for (unsigned k = 0; k + 2 < c.ElemCount; k += 3) {
                const ImVec2 a = vtx[idx[k]].pos, b = vtx[idx[k + 1]].pos, e = vtx[idx[k + 2]].pos;
                if (std::max({a.x, b.x, e.x}) < c.ClipRect.x || std::min({a.x, b.x, e.x}) > c.ClipRect.z ||
                    std::max({a.y, b.y, e.y}) < c.ClipRect.y || std::min({a.y, b.y, e.y}) > c.ClipRect.w)
                    continue;
                idx[quedan] = idx[k];
                idx[quedan + 1] = idx[k + 1];
                idx[quedan + 2] = idx[k + 2];
                quedan += 3;
            }
            c.ElemCount = quedan;
            pinta = pinta || quedan > 0;
        }
        if (pinta) d.CmdLists[quedan_listas++] = &l;
    }
    d.CmdListsCount = quedan_listas;
}

struct Glfw {
    bool listo = false;
    Glfw() { listo = glfwInit() == GLFW_TRUE; }
    ~Glfw() {
        if (listo) glfwTerminate();
    }
};

struct Ventana {
    GLFWwindow* v = nullptr;
    ~Ventana() {
        if (v) glfwDestroyWindow(v);
    }
};

struct ImGuiVivo {
    bool glfw = false, render = false, opengl = false;
    ~ImGuiVivo() {
        if (render) {
            if (opengl)
                ImGui_ImplOpenGL2_Shutdown();
            else
                ImGui_ImplOpenGL3_Shutdown();
        }
        if (glfw) ImGui_ImplGlfw_Shutdown();
        if (ImGui::GetCurrentContext()) ImGui::DestroyContext();
    }
};

// The desktop's content scale (Xft.dpi ÷ 96 on X11), 1 when it says nothing usable.
float escala_de_contenido() {
    float x = 1.0f, y = 1.0f;
    if (GLFWmonitor* m = glfwGetPrimaryMonitor()) glfwGetMonitorContentScale(m, &x, &y);
    return x >= ESCALA_MINIMA && x <= ESCALA_MAXIMA ? x : 1.0f;
}

// The toolkit's backend reads the window in pixels: the frame is laid out in
// points and drawn into a framebuffer that many times larger.
void a_puntos(ImGuiIO& io, float escala) {
    if (escala == 1.0f) return;
    io.DisplaySize = ImVec2(io.DisplaySize.x / escala, io.DisplaySize.y / escala);
    io.DisplayFramebufferScale = ImVec2(io.DisplayFramebufferScale.x * escala, io.DisplayFramebufferScale.y * escala);
    if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX)
        io.MousePos = ImVec2(io.MousePos.x / escala, io.MousePos.y / escala);
}

}  // namespace

Resultado<void> correr_ventana(const AjustesVentana& ajustes, const CreadorAplicacion& crear) {
    glfwSetErrorCallback(al_error_glfw);
    Glfw glfw;
    if (!glfw.listo) return Error(ultimo_error_glfw("no se pudo iniciar GLFW"));

    glfwWindowHint(GLFW_RESIZABLE, ajustes.redimensionable ? GLFW_TRUE : GLFW_FALSE);
    // The window is sized here, by the content scale; GLFW must not scale it again.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, ajustes.nombre_aplicacion.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, ajustes.nombre_aplicacion.c_str());
    pedir_contexto_gl(ajustes.renderizador_antiguo);

    // Sizes are points; the window system's pixels are that many times more.
    const float escala = escala_de_contenido();
    Ventana ventana;
    ventana.v = glfwCreateWindow(static_cast<int>(std::lround(static_cast<float>(ajustes.ancho) * escala)),
                                 static_cast<int>(std::lround(static_cast<float>(ajustes.alto) * escala)),
                                 ajustes.titulo.c_str(), nullptr, nullptr);
    if (!ventana.v) {
        return Error(ultimo_error_glfw(ajustes.renderizador_antiguo ? "no se pudo crear la ventana con OpenGL 2.1"
                                                      : "no se pudo crear la ventana con OpenGL 3.3"));
    }
    if (!ajustes.icono_rgba.empty()) {
        GLFWimage icono{ajustes.icono_ancho, ajustes.icono_alto, const_cast<unsigned char*>(ajustes.icono_rgba.data())};
        glfwSetWindowIcon(ventana.v, 1, &icono);
    }
    glfwMakeContextCurrent(ventana.v);
    glfwSwapInterval(1);

    auto contexto = std::make_shared<ContextoGlfw>();
    GLint lado = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &lado);
    if (lado > 0) contexto->fijar_lado_maximo(lado);

    ImGuiVivo imgui;
    imgui.opengl = ajustes.renderizador_antiguo;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // nothing is saved between runs
    // Ours first: the toolkit's callbacks chain to the ones installed before.
    GrabadorEntrada grabador(ventana.v);
    grabador.fijar_escala(escala);
    MINIMIZADA = glfwGetWindowAttrib(ventana.v, GLFW_ICONIFIED) == GLFW_TRUE;
    glfwSetWindowIconifyCallback(ventana.v, al_minimizarse);
    glfwSetWindowPosCallback(ventana.v, al_mover_ventana);
    glfwSetWindowSizeCallback(ventana.v, al_redimensionar);
    glfwSetWindowMaximizeCallback(ventana.v, al_maximizarse);
    glfwSetCursorEnterCallback(ventana.v, al_cruzar_borde);
    // Before the toolkit's backend, which passes the event on to this one.
    glfwSetMonitorCallback(al_cambiar_monitores);
    imgui.glfw = ImGui_ImplGlfw_InitForOpenGL(ventana.v, true);
    imgui.render = ajustes.renderizador_antiguo ? ImGui_ImplOpenGL2_Init() : ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!imgui.glfw || !imgui.render) return Error("no se pudo preparar el dibujo de la interfaz");

    ComandosGlfw comandos(ventana.v, ajustes.boton_maximizar, &grabador, escala);
    // GLFW reports only the drop; the drag before it is seen here.
    VigiaArrastre vigia(glfwGetX11Display(), glfwGetX11Window(ventana.v));
    comandos.vigilar_arrastre(&vigia);
    CargadorGl texturas;
    std::atomic<uint64_t> cuadros_dibujados{0};
    ContextoCreacion cc{ventana.v, contexto, ajustes.renderizador_antiguo, &comandos, &texturas, &cuadros_dibujados,
                        escala};
    auto app = crear(cc);

    // One frame per wake. A wake by an event or a "repaint now" is followed by
    // a few paced frames: ImGui 1.86 needs them to see a click (press, then
    // release), open what it opens and show auto-sized windows (hidden on
    // their first frame). Timer wakes (animations) ask for nothing more.
    // A frame is put on screen only where it differs from the one shown, and
    // not at all while the window is iconified.
    glfwSetWindowRefreshCallback(ventana.v, al_exponerse);
    Presentador presentador(ventana.v);
    FotoCuadro en_pantalla, foto;
    bool pintar_todo = true;
    bool sin_esperar = true;
    bool primer_cuadro_hecho = false;
    int por_asentar = 0;
    InstanteCuadro ultimo_cuadro = Reloj::now();
    int cuadros_sin_entrada = 0;
    bool con_eventos_antes = true;
    double tiempo_anterior = -1;
    while (!glfwWindowShouldClose(ventana.v)) {
        bool asentar = true;
        if (!sin_esperar) {
            const bool minimizada = MINIMIZADA;
            const PedidosRepintado pedidos = contexto->tomar_pedidos();
            const auto proximo = proximo_cuadro(pedidos, ultimo_cuadro, minimizada);
            if (!proximo) {
                glfwWaitEvents();
            } else {
                // The wait handles the events it was woken by; a poll after it
                // would only ask the server again.
                const auto espera = std::chrono::duration<double>(*proximo - Reloj::now()).count();
                if (espera > 0)
                    glfwWaitEventsTimeout(espera);
                else
                    glfwPollEvents();
                // Woken by its own deadline (the wait may end a little early):
                // a timer's frame, unless "now" was asked.
                asentar = pedidos.inmediato.has_value() || Reloj::now() + HOLGURA_DESPERTAR < *proximo;
            }
        } else {
            glfwPollEvents();
        }
        sin_esperar = false;
        grabador.nuevo_cuadro();
        // The pointer is the window's again: no drag is over it.
        for (const EventoEntrada& e : grabador.del_cuadro())
            if (e.tipo == EventoEntrada::Tipo::Movimiento || e.tipo == EventoEntrada::Tipo::Boton) vigia.olvidar();
        // Focus comes as an input event.
        if (!grabador.del_cuadro().empty()) comandos.olvidar_estado();

        // Texels uploaded for this frame: where it shows them is painted again.
        const TexturasAplicadas texturas_hechas = contexto->aplicar_texturas();
        if (texturas_hechas.todo) pintar_todo = true;
        app->antes_del_cuadro();
        // Before the first frame the backend builds the atlas texture itself.
        if (primer_cuadro_hecho && !ImGui::GetIO().Fonts->IsBuilt()) {
            // Fonts were added: the atlas texture is made again.
            if (ajustes.renderizador_antiguo) {
                ImGui_ImplOpenGL2_DestroyFontsTexture();
                ImGui_ImplOpenGL2_CreateFontsTexture();
            } else {
                ImGui_ImplOpenGL3_DestroyFontsTexture();
                ImGui_ImplOpenGL3_CreateFontsTexture();
            }
            pintar_todo = true;
        }
        if (ajustes.renderizador_antiguo)
            ImGui_ImplOpenGL2_NewFrame();
        else
            ImGui_ImplOpenGL3_NewFrame();
        // The backend asks the server for the window's size, the focus and
        // the pointer (four round trips). When no event came in since the
        // frame before last (that one consumed the last click), none of them
        // can have changed: the values from then still stand.
        const bool con_eventos = tomar(EVENTO_VENTANA) || !grabador.del_cuadro().empty();
        if (con_eventos || con_eventos_antes) {
            ImGui_ImplGlfw_NewFrame();
            a_puntos(ImGui::GetIO(), escala);
        }
        con_eventos_antes = con_eventos;
        // Time is stepped here, so frames without the backend count too.
        const double tiempo = glfwGetTime();
        if (tiempo_anterior >= 0)
            ImGui::GetIO().DeltaTime = static_cast<float>(std::max(tiempo - tiempo_anterior, 1e-6));
        tiempo_anterior = tiempo;
        const std::vector<int> breves = teclas_breves(grabador.del_cuadro());
        sostener_teclas(breves, true);
        ImGui::NewFrame();
        app->update();
        ImGui::Render();
        // Released before the next events come in, which may press them again.
        sostener_teclas(breves, false);
        comandos.aplicar_cursor();
        primer_cuadro_hecho = true;
        if (tomar(TEXTURAS_CAMBIARON) || tomar(EXPUESTA)) pintar_todo = true;
        // The framebuffer the frame was laid out for, as the backend read it
        // at NewFrame (asking again costs a round trip).
        ImDrawData* datos = ImGui::GetDrawData();
        const int w = static_cast<int>(std::lround(datos->DisplaySize.x * datos->FramebufferScale.x));
        const int h = static_cast<int>(std::lround(datos->DisplaySize.y * datos->FramebufferScale.y));
        // Whether what the toolkit laid out may still be moving.
        bool interfaz_cambio = true;
        if (MINIMIZADA || w <= 0 || h <= 0) {
            // Nobody sees it: the frame's work is done, nothing is drawn.
            pintar_todo = true;
        } else {
            fotografiar(*datos, foto);
            const bool todo = pintar_todo || comandos.captura_pendiente();
            std::optional<ImVec4> area = todo ? area_completa(foto) : area_cambiada(en_pantalla, foto);
            interfaz_cambio = todo || area.has_value();
            if (!todo && !texturas_hechas.zonas.empty())
                if (auto t = area_de_texturas(foto, texturas_hechas.zonas))
                    area = area ? ImVec4(std::min(area->x, t->x), std::min(area->y, t->y), std::max(area->z, t->z),
                                         std::max(area->w, t->w))
                                : *t;
            std::swap(en_pantalla, foto);
            pintar_todo = false;
            if (area) {
                const AreaPixeles p = a_pixeles(*area, *datos, w, h);
                const bool por_partes = !todo && presentador.por_partes(w, h);
                if (por_partes) recortar_a(*datos, p);
                glViewport(0, 0, w, h);
                glEnable(GL_SCISSOR_TEST);
                if (por_partes)
                    glScissor(p.x0, h - p.y1, p.x1 - p.x0, p.y1 - p.y0);
                else
                    glScissor(0, 0, w, h);
                glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                if (ajustes.renderizador_antiguo)
                    ImGui_ImplOpenGL2_RenderDrawData(datos);
                else
                    ImGui_ImplOpenGL3_RenderDrawData(datos);
                glDisable(GL_SCISSOR_TEST);
                comandos.entregar_captura();
                if (!por_partes || !presentador.parte(p.x0, h - p.y1, p.x1 - p.x0, p.y1 - p.y0)) {
                    presentador.todo(w, h);
                    // Drawn in part at a size that is gone: the next frame draws all.
                    if (por_partes) pintar_todo = true;
                }
                if (presentador.falta_asentar()) pintar_todo = true;
                cuadros_dibujados.fetch_add(1, std::memory_order_relaxed);
            }
        }
        ultimo_cuadro = Reloj::now();
        const bool con_entrada = !grabador.del_cuadro().empty();
        cuadros_sin_entrada = con_entrada ? 0 : cuadros_sin_entrada + 1;
        if (asentar || con_entrada) por_asentar = CUADROS_ASENTAR;
        // Woken by work alone (new tiles, the route's text), far from any
        // input, and the laid-out interface came out as before: the frames
        // that let a click or a new window settle have nothing to settle.
        if (cuadros_sin_entrada > CUADROS_ASENTAR && !interfaz_cambio && !ventanas_por_mostrarse()) por_asentar = 0;
        if (por_asentar > 0) {
            --por_asentar;
            contexto->pedir_repintado_tras(INTERVALO_ANIMACION);
        }
        if (comandos.aplicar()) {
            comandos.olvidar_estado();
            sin_esperar = true;
        }
    }
    contexto->desactivar();
    app->on_exit();
    app.reset();
    return {};
}

void pedir_contexto_gl(bool renderizador_antiguo) {
    if (renderizador_antiguo) {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    } else {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }
}

}  // namespace brinvel
