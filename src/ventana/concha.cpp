#include "ventana/concha.hpp"

#include "ventana/arrastre_x11.hpp"
#include "ventana/cambio_cuadro.hpp"
#include "ventana/comandos_glfw.hpp"
#include "ventana/contexto_gl.hpp"
#include "ventana/grabador_entrada.hpp"
#include "ventana/presentador.hpp"
#include "ventana/ritmo.hpp"
#include "ventana/senales_glfw.hpp"
#include "ventana/teclas_breves.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#define GLFW_EXPOSE_NATIVE_GLX
#include <GLFW/glfw3native.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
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

// How many drawing threads software GL (llvmpipe) starts.
constexpr const char* HILOS_GL_POR_SOFTWARE = "LP_NUM_THREADS";
// Content scales outside these bounds are taken for a misreport: 1 instead.
constexpr float ESCALA_MINIMA = 0.5f;
constexpr float ESCALA_MAXIMA = 4.0f;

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

// A window of the frame just laid out that is hidden while it measures its
// content (new, sized by it): the picture lacks it, and the next frame,
// where it shows, is already due.
bool ventana_midiendose() {
    for (const ImGuiWindow* w : GImGui->Windows)
        if (w->Active && w->HiddenFramesCannotSkipItems > 0) return true;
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

// The toolkit sees this frame's events alone: the keys as they stand after
// them and the text typed in them. Its own callbacks took every event that
// came in, and some of those wait for the next frame.
void poner_entrada(const GrabadorEntrada& g) {
    ImGuiIO& io = ImGui::GetIO();
    for (int t = 0; t < IM_ARRAYSIZE(io.KeysDown); ++t) io.KeysDown[t] = g.abajo(t);
    io.InputQueueCharacters.resize(0);
    for (const EventoEntrada& e : g.del_cuadro())
        if (e.tipo == EventoEntrada::Tipo::Caracter) io.AddInputCharacter(static_cast<unsigned>(e.caracter));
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

// Sleeps until the next frame is due: an event, a repaint asked for, or the
// pacing's next deadline. False when woken by a timer alone (an animation's
// frame), which asks for no settling frames after it.
bool esperar_cuadro(ContextoGlfw& contexto, InstanteCuadro ultimo_cuadro, bool minimizada) {
    const PedidosRepintado pedidos = contexto.tomar_pedidos();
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
    }
    return despertar_asienta(pedidos, proximo, Reloj::now());
}

// Fonts were added: the atlas texture is made again.
void rehacer_atlas(bool renderizador_antiguo) {
    if (renderizador_antiguo) {
        ImGui_ImplOpenGL2_DestroyFontsTexture();
        ImGui_ImplOpenGL2_CreateFontsTexture();
    } else {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    }
}

// What is on screen, and whether the next frame must paint all of it.
struct Pantalla {
    explicit Pantalla(GLFWwindow* v) : presentador(v) {}
    Presentador presentador;
    FotoCuadro en_pantalla, foto;
    ReservaDibujo reserva;  // its memory kept from frame to frame
    bool pintar_todo = true;
};

// Draws the laid-out frame where it differs from the one shown (or all of it)
// and puts that on screen. True when the laid-out interface may still be moving.
bool dibujar_y_presentar(Pantalla& pantalla, const TexturasAplicadas& texturas_hechas, ComandosGlfw& comandos,
                         bool renderizador_antiguo, bool minimizada, std::atomic<uint64_t>& cuadros_dibujados) {
    Presentador& presentador = pantalla.presentador;
    FotoCuadro& en_pantalla = pantalla.en_pantalla;
    FotoCuadro& foto = pantalla.foto;
    ReservaDibujo& reserva = pantalla.reserva;
    bool& pintar_todo = pantalla.pintar_todo;
    // The framebuffer the frame was laid out for, as the backend read it
    // at NewFrame (asking again costs a round trip).
    ImDrawData* datos = ImGui::GetDrawData();
    const int w = static_cast<int>(std::lround(datos->DisplaySize.x * datos->FramebufferScale.x));
    const int h = static_cast<int>(std::lround(datos->DisplaySize.y * datos->FramebufferScale.y));
    // Whether what the toolkit laid out may still be moving.
    bool interfaz_cambio = true;
    if (minimizada || w <= 0 || h <= 0) {
        // Nobody sees it: the frame's work is done, nothing is drawn.
        pintar_todo = true;
    } else {
        fotografiar(*datos, foto);
        const bool todo = pintar_todo || comandos.captura_pendiente();
        const std::optional<ImVec4> area = todo ? area_completa(foto) : area_cambiada(en_pantalla, foto);
        interfaz_cambio = todo || area.has_value();
        std::vector<AreaPixeles> partes;
        if (area) partes.push_back(a_pixeles(*area, *datos, w, h, MARGEN_ANTIALIAS));
        // Where textures changed, their texels' own pixels: the picture
        // has no antialiased edge to reach past.
        if (!todo && !texturas_hechas.zonas.empty())
            for (const ImVec4& t : areas_de_texturas(foto, texturas_hechas.zonas))
                partes.push_back(a_pixeles(t, *datos, w, h, 0));
        std::swap(en_pantalla, foto);
        pintar_todo = false;
        if (!partes.empty()) {
            const bool por_partes = !todo && presentador.por_partes(w, h);
            if (por_partes) {
                juntar_partes(partes);
            } else {
                AreaPixeles toda = partes.front();
                for (const AreaPixeles& p : partes) toda = unir(toda, p);
                partes.assign(1, toda);
            }
            if (por_partes && partes.size() > 1) reserva.guardar(*datos);
            glViewport(0, 0, w, h);
            glEnable(GL_SCISSOR_TEST);
            for (size_t i = 0; i < partes.size(); ++i) {
                const AreaPixeles& p = partes[i];
                // Under an opaque picture covering the part, nothing else is drawn.
                bool tapado = false;
                if (por_partes) {
                    if (i > 0) reserva.restaurar(*datos);
                    recortar_a(*datos, p);
                    tapado = quitar_lo_tapado(*datos, p, texturas_hechas.opacas);
                    glScissor(p.x0, h - p.y1, p.x1 - p.x0, p.y1 - p.y0);
                } else {
                    glScissor(0, 0, w, h);
                }
                if (!tapado) {
                    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
                    glClear(GL_COLOR_BUFFER_BIT);
                }
                if (renderizador_antiguo)
                    ImGui_ImplOpenGL2_RenderDrawData(datos);
                else
                    ImGui_ImplOpenGL3_RenderDrawData(datos);
            }
            glDisable(GL_SCISSOR_TEST);
            comandos.entregar_captura();
            if (!por_partes || !presentador.partes(partes, h)) {
                presentador.todo(w, h);
                // Drawn in part at a size that is gone: the next frame draws all.
                if (por_partes) pintar_todo = true;
            }
            if (presentador.falta_asentar()) pintar_todo = true;
            cuadros_dibujados.fetch_add(1, std::memory_order_relaxed);
        }
    }
    return interfaz_cambio;
}

// Opens the window the settings describe, sized by the content scale `escala`;
// null when it cannot be made.
GLFWwindow* crear_ventana(const AjustesVentana& ajustes, float escala) {
    glfwWindowHint(GLFW_RESIZABLE, ajustes.redimensionable ? GLFW_TRUE : GLFW_FALSE);
    // The window is sized here, by the content scale; GLFW must not scale it again.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, ajustes.nombre_aplicacion.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, ajustes.nombre_aplicacion.c_str());
    pedir_contexto_gl(ajustes.renderizador_antiguo);
    // Sizes are points; the window system's pixels are that many times more.
    GLFWwindow* v = glfwCreateWindow(static_cast<int>(std::lround(static_cast<float>(ajustes.ancho) * escala)),
                                     static_cast<int>(std::lround(static_cast<float>(ajustes.alto) * escala)),
                                     ajustes.titulo.c_str(), nullptr, nullptr);
    if (v && !ajustes.icono_rgba.empty()) {
        GLFWimage icono{ajustes.icono_ancho, ajustes.icono_alto, const_cast<unsigned char*>(ajustes.icono_rgba.data())};
        glfwSetWindowIcon(v, 1, &icono);
    }
    return v;
}

// Starts the toolkit's frame with this frame's input. Returns the keys
// tapped since the last frame, held down for it: release them after Render.
std::vector<int> empezar_cuadro(RitmoVentana& ritmo, SenalesGlfw& senales, const GrabadorEntrada& grabador,
                                bool renderizador_antiguo, float escala) {
    if (renderizador_antiguo)
        ImGui_ImplOpenGL2_NewFrame();
    else
        ImGui_ImplOpenGL3_NewFrame();
    // The backend asks the server for the window's size, the focus and the
    // pointer (four round trips): only when events may have changed them.
    if (ritmo.releer_ventana(tomar(senales.evento_ventana) || !grabador.del_cuadro().empty())) {
        ImGui_ImplGlfw_NewFrame();
        a_puntos(ImGui::GetIO(), escala);
    }
    if (const std::optional<float> paso = ritmo.paso(glfwGetTime())) ImGui::GetIO().DeltaTime = *paso;
    poner_entrada(grabador);
    std::vector<int> breves = teclas_breves(grabador.del_cuadro());
    sostener_teclas(breves, true);
    ImGui::NewFrame();
    return breves;
}

}  // namespace

void dibujar_en_el_hilo_de_la_ventana() { ::setenv(HILOS_GL_POR_SOFTWARE, "0", 0); }

Resultado<void> correr_ventana(const AjustesVentana& ajustes, const CreadorAplicacion& crear) {
    glfwSetErrorCallback(al_error_glfw);
    Glfw glfw;
    if (!glfw.listo) return Error(ultimo_error_glfw("no se pudo iniciar GLFW"));

    const float escala = escala_de_contenido();
    Ventana ventana;
    ventana.v = crear_ventana(ajustes, escala);
    if (!ventana.v) {
        return Error(ultimo_error_glfw(ajustes.renderizador_antiguo ? "no se pudo crear la ventana con OpenGL 2.1"
                                                                    : "no se pudo crear la ventana con OpenGL 3.3"));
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
    SenalesGlfw senales(ventana.v);
    GrabadorEntrada grabador(ventana.v, senales);
    grabador.fijar_escala(escala);
    imgui.glfw = ImGui_ImplGlfw_InitForOpenGL(ventana.v, true);
    imgui.render =
        ajustes.renderizador_antiguo ? ImGui_ImplOpenGL2_Init() : ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!imgui.glfw || !imgui.render) return Error("no se pudo preparar el dibujo de la interfaz");

    ComandosGlfw comandos(ventana.v, senales, ajustes.boton_maximizar, &grabador, escala);
    // GLFW reports only the drop; the drag before it is seen here.
    VigiaArrastre vigia(glfwGetX11Display(), glfwGetX11Window(ventana.v));
    comandos.vigilar_arrastre(&vigia);
    CargadorGl texturas;
    std::atomic<uint64_t> cuadros_dibujados{0};
    ContextoCreacion cc{ventana.v,          contexto, ajustes.renderizador_antiguo, &comandos, &texturas,
                        &cuadros_dibujados, escala};
    auto app = crear(cc);

    // One frame per wake, and the settling frames the pacing asks for after
    // it. A frame is put on screen only where it differs from the one shown,
    // and not at all while the window is iconified or a new window in it is
    // still measuring itself (the next frame, which shows it, follows at once).
    Pantalla pantalla(ventana.v);
    RitmoVentana ritmo(Reloj::now());
    while (!glfwWindowShouldClose(ventana.v)) {
        bool asentar = true;
        if (ritmo.sin_esperar())
            glfwPollEvents();
        else
            asentar = esperar_cuadro(*contexto, ritmo.ultimo_cuadro(), senales.minimizada);
        contexto->atender_hasta(Reloj::now());
        grabador.nuevo_cuadro();
        // Focus comes as an input event.
        if (!grabador.del_cuadro().empty()) comandos.olvidar_estado();

        // Texels uploaded for this frame: where it shows them is painted again.
        const TexturasAplicadas texturas_hechas = contexto->aplicar_texturas();
        if (texturas_hechas.todo) pantalla.pintar_todo = true;
        app->antes_del_cuadro();
        // Before the first frame the backend builds the atlas texture itself.
        if (ritmo.primer_cuadro_hecho() && !ImGui::GetIO().Fonts->IsBuilt()) {
            rehacer_atlas(ajustes.renderizador_antiguo);
            pantalla.pintar_todo = true;
        }
        const std::vector<int> breves = empezar_cuadro(ritmo, senales, grabador, ajustes.renderizador_antiguo, escala);
        app->update();
        ImGui::Render();
        // Released before the next events come in, which may press them again.
        sostener_teclas(breves, false);
        comandos.aplicar_cursor();
        if (tomar(senales.texturas_cambiaron) || tomar(senales.expuesta)) pantalla.pintar_todo = true;
        bool interfaz_cambio = true;
        if (ritmo.sin_presentar(ventana_midiendose())) {
            // Texels uploaded for this frame are painted with the next one.
            if (texturas_hechas.todo || !texturas_hechas.zonas.empty()) pantalla.pintar_todo = true;
        } else {
            interfaz_cambio = dibujar_y_presentar(pantalla, texturas_hechas, comandos, ajustes.renderizador_antiguo,
                                                  senales.minimizada, cuadros_dibujados);
        }
        const CuadroHecho hecho{Reloj::now(), asentar, !grabador.del_cuadro().empty(), interfaz_cambio,
                                ventanas_por_mostrarse()};
        if (ritmo.terminar(hecho)) contexto->pedir_repintado_tras(INTERVALO_ANIMACION);
        if (comandos.aplicar()) {
            comandos.olvidar_estado();
            ritmo.seguir_sin_esperar();
        }
        // Events a frame could not take go in the next one, at once.
        if (grabador.quedan()) ritmo.seguir_sin_esperar();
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
