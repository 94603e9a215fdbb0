#include "ui/concha.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_opengl3.h>

#include <atomic>
#include <chrono>
#include <mutex>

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

// Repaint requests from any thread: a deadline kept as nanoseconds since the
// clock's epoch, INT64_MAX meaning "none".
class ContextoGlfw final : public ContextoUi {
public:
    void pedir_repintado() override { pedir_repintado_tras(std::chrono::milliseconds(0)); }

    void pedir_repintado_tras(std::chrono::milliseconds espera) override {
        int64_t t = (Reloj::now() + espera).time_since_epoch().count();
        int64_t actual = plazo_.load();
        while (t < actual && !plazo_.compare_exchange_weak(actual, t)) {
        }
        if (espera.count() == 0 && activo_.load()) glfwPostEmptyEvent();
    }

    int lado_maximo_textura() const override { return lado_maximo_; }

    // Takes the pending deadline, leaving none.
    int64_t tomar_plazo() { return plazo_.exchange(INT64_MAX); }

    void fijar_lado_maximo(int l) { lado_maximo_ = l; }
    void desactivar() { activo_ = false; }

private:
    std::atomic<int64_t> plazo_{INT64_MAX};
    std::atomic<bool> activo_{true};
    int lado_maximo_ = 4096;
};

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

}  // namespace

Resultado<void> correr_ventana(const AjustesVentana& ajustes, const CreadorAplicacion& crear) {
    glfwSetErrorCallback(al_error_glfw);
    Glfw glfw;
    if (!glfw.listo) return Error(ultimo_error_glfw("no se pudo iniciar GLFW"));

    glfwWindowHint(GLFW_RESIZABLE, ajustes.redimensionable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, ajustes.nombre_aplicacion.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, ajustes.nombre_aplicacion.c_str());
    if (ajustes.opengl) {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 2);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    } else {
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }

    Ventana ventana;
    ventana.v = glfwCreateWindow(ajustes.ancho, ajustes.alto, ajustes.titulo.c_str(), nullptr, nullptr);
    if (!ventana.v) {
        return Error(ultimo_error_glfw(ajustes.opengl ? "no se pudo crear la ventana con OpenGL 2.1"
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
    imgui.opengl = ajustes.opengl;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // nothing is saved between runs
    imgui.glfw = ImGui_ImplGlfw_InitForOpenGL(ventana.v, true);
    imgui.render = ajustes.opengl ? ImGui_ImplOpenGL2_Init() : ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!imgui.glfw || !imgui.render) return Error("no se pudo preparar el dibujo de la interfaz");

    ContextoCreacion cc{ventana.v, contexto, ajustes.opengl};
    auto app = crear(cc);

    // Draw two frames per wake: ImGui settles hover and focus on the second.
    int cuadros_pendientes = 2;
    while (!glfwWindowShouldClose(ventana.v)) {
        if (cuadros_pendientes == 0) {
            int64_t plazo = contexto->tomar_plazo();
            if (plazo == INT64_MAX) {
                glfwWaitEvents();
            } else {
                int64_t ahora = Reloj::now().time_since_epoch().count();
                if (plazo > ahora) glfwWaitEventsTimeout(static_cast<double>(plazo - ahora) / 1e9);
                glfwPollEvents();
            }
            cuadros_pendientes = 2;
        } else {
            glfwPollEvents();
        }
        --cuadros_pendientes;

        if (ajustes.opengl)
            ImGui_ImplOpenGL2_NewFrame();
        else
            ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        app->update();
        ImGui::Render();
        int w = 0, h = 0;
        glfwGetFramebufferSize(ventana.v, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        if (ajustes.opengl)
            ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
        else
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(ventana.v);
    }
    contexto->desactivar();
    app->on_exit();
    app.reset();
    return {};
}

}  // namespace brinvel
