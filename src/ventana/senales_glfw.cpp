#include "ventana/senales_glfw.hpp"

#include <GLFW/glfw3.h>

#include <utility>

namespace brinvel {

void al_exponerse(GLFWwindow*) { EXPUESTA = VENTANA_CAMBIO = EVENTO_VENTANA = true; }
void al_minimizarse(GLFWwindow*, int si) {
    MINIMIZADA = si == GLFW_TRUE;
    VENTANA_CAMBIO = EVENTO_VENTANA = true;
}
void al_mover_ventana(GLFWwindow*, int, int) { VENTANA_CAMBIO = EVENTO_VENTANA = true; }
void al_redimensionar(GLFWwindow*, int, int) { VENTANA_CAMBIO = EVENTO_VENTANA = true; }
void al_maximizarse(GLFWwindow*, int) { VENTANA_CAMBIO = EVENTO_VENTANA = true; }
void al_cruzar_borde(GLFWwindow*, int) { EVENTO_VENTANA = true; }
void al_cambiar_monitores(GLFWmonitor*, int) { MONITORES_CAMBIARON = VENTANA_CAMBIO = EVENTO_VENTANA = true; }

bool tomar(bool& b) { return std::exchange(b, false); }

}  // namespace brinvel
