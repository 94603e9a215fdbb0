// The window shell: one GLFW window with Dear ImGui drawn through OpenGL 3.3
// core (the GPU renderer) or OpenGL 2.1, and a frame loop that sleeps until a
// repaint is due.
#pragma once

#include "base/error.hpp"
#include "estado/contexto_ui.hpp"
#include "ventana/ventana.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct GLFWwindow;

namespace brinvel {

struct AjustesVentana {
    std::string nombre_aplicacion;  // X11 class of the window
    std::string titulo;
    int ancho = 880;
    int alto = 500;
    bool redimensionable = false;
    bool boton_maximizar = false;
    std::vector<unsigned char> icono_rgba;
    int icono_ancho = 0;
    int icono_alto = 0;
    bool renderizador_antiguo = false;  // true: the legacy renderer, OpenGL 2.1; false: OpenGL 3.3 core
};

// Given to the application creator once the window is open.
struct ContextoCreacion {
    GLFWwindow* ventana = nullptr;
    std::shared_ptr<ContextoUi> ui;
    bool opengl = false;
    ComandosVentana* comandos = nullptr;   // lives as long as the window
    CargadorTexturas* texturas = nullptr;  // main thread only
    // Frames put on screen so far (whole or in part); frames that change
    // nothing, and frames while iconified, are not drawn and not counted.
    const std::atomic<uint64_t>* cuadros_dibujados = nullptr;
    // Pixels per point: the desktop's content scale (2 at 200 %). Every size
    // the application gives is in points.
    float escala = 1.0f;
};

class AplicacionVentana {
public:
    virtual ~AplicacionVentana() = default;
    // One frame, between ImGui::NewFrame and ImGui::Render.
    virtual void update() = 0;
    // Between frames, before the next one starts (fonts may be added here).
    virtual void antes_del_cuadro() {}
    // The window was closed; runs before the shell returns.
    virtual void on_exit() = 0;
};

using CreadorAplicacion = std::function<std::unique_ptr<AplicacionVentana>(ContextoCreacion&)>;

// Software GL wakes each of its drawing threads for every frame drawn,
// however few pixels change: for a changed tile that costs more than the
// painting. This makes it draw on the window's thread instead, unless the
// user chose otherwise. Call before any thread starts: the environment is
// not safe to change beside them, and GL reads it when it first opens.
void dibujar_en_el_hilo_de_la_ventana();

// Opens the window, builds the application and runs frames until the window
// closes. An error means the window could not be opened.
Resultado<void> correr_ventana(const AjustesVentana& ajustes, const CreadorAplicacion& crear);

// Asks GLFW for the context the window draws with: OpenGL 2.1 for the legacy
// renderer, else 3.3 core. Call before creating the window.
void pedir_contexto_gl(bool renderizador_antiguo);

}  // namespace brinvel
