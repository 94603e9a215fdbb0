#include "ventana/senales_glfw.hpp"

#include <GLFW/glfw3.h>

#include <utility>

namespace brinvel {

namespace {

// Each callback marks what its event may have changed.
void al_exponerse(GLFWwindow* v) {
    if (SenalesGlfw* s = SenalesGlfw::de(v)) s->expuesta = s->ventana_cambio = s->evento_ventana = true;
}
void al_minimizarse(GLFWwindow* v, int si) {
    if (SenalesGlfw* s = SenalesGlfw::de(v)) {
        s->minimizada = si == GLFW_TRUE;
        s->ventana_cambio = s->evento_ventana = true;
    }
}
void al_cambiar_ventana(GLFWwindow* v) {
    if (SenalesGlfw* s = SenalesGlfw::de(v)) s->ventana_cambio = s->evento_ventana = true;
}
void al_mover_ventana(GLFWwindow* v, int, int) { al_cambiar_ventana(v); }
void al_redimensionar(GLFWwindow* v, int, int) { al_cambiar_ventana(v); }
void al_maximizarse(GLFWwindow* v, int) { al_cambiar_ventana(v); }
void al_cruzar_borde(GLFWwindow* v, int) {
    if (SenalesGlfw* s = SenalesGlfw::de(v)) s->evento_ventana = true;
}
void al_cambiar_monitores(GLFWmonitor*, int) {
    if (SenalesGlfw* s = SenalesGlfw::del_contexto_actual())
        s->monitores_cambiaron = s->ventana_cambio = s->evento_ventana = true;
}

}  // namespace

SenalesGlfw::SenalesGlfw(GLFWwindow* ventana) : ventana_(ventana) {
    glfwSetWindowUserPointer(ventana, this);
    minimizada = glfwGetWindowAttrib(ventana, GLFW_ICONIFIED) == GLFW_TRUE;
    glfwSetWindowIconifyCallback(ventana, al_minimizarse);
    glfwSetWindowPosCallback(ventana, al_mover_ventana);
    glfwSetWindowSizeCallback(ventana, al_redimensionar);
    glfwSetWindowMaximizeCallback(ventana, al_maximizarse);
    glfwSetCursorEnterCallback(ventana, al_cruzar_borde);
    glfwSetWindowRefreshCallback(ventana, al_exponerse);
    // Before the toolkit's backend, which passes the event on to this one.
    glfwSetMonitorCallback(al_cambiar_monitores);
}

SenalesGlfw::~SenalesGlfw() { glfwSetWindowUserPointer(ventana_, nullptr); }

SenalesGlfw* SenalesGlfw::de(GLFWwindow* ventana) {
    return ventana ? static_cast<SenalesGlfw*>(glfwGetWindowUserPointer(ventana)) : nullptr;
}

SenalesGlfw* SenalesGlfw::del_contexto_actual() { return de(glfwGetCurrentContext()); }

bool tomar(bool& b) { return std::exchange(b, false); }

}  // namespace brinvel
