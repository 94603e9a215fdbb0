#include "ventana/grabador_entrada.hpp"

#include "ventana/senales_glfw.hpp"
#include "ventana/teclas_breves.hpp"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

namespace brinvel {

namespace {

// After the recorder has gone the callbacks record nothing.
void anotar(GLFWwindow* v, EventoEntrada e) {
    if (SenalesGlfw* s = SenalesGlfw::de(v); s && s->grabador) s->grabador->agregar(std::move(e));
}

ImVec2 puntero(GLFWwindow* v) {
    double x = 0, y = 0;
    glfwGetCursorPos(v, &x, &y);
    return ImVec2(static_cast<float>(x), static_cast<float>(y));
}

// A Right Alt that types the layout's third level (AltGr) is no Alt.
bool es_altgr(int tecla, int escaneo) {
    if (tecla != GLFW_KEY_RIGHT_ALT) return false;
    Display* d = glfwGetX11Display();
    if (!d || escaneo < 8 || escaneo > 255) return false;
    KeySym k = XkbKeycodeToKeysym(d, static_cast<KeyCode>(escaneo), 0, 0);
    return k == XK_ISO_Level3_Shift || k == XK_Mode_switch;
}

void al_teclear(GLFWwindow* v, int tecla, int escaneo, int accion, int) {
    EventoEntrada e;
    e.tipo = EventoEntrada::Tipo::Tecla;
    e.tecla = tecla;
    e.accion = accion;
    // The layout's letter, so that Ctrl+Z on an AZERTY keyboard sends "z".
    if (const char* n = glfwGetKeyName(tecla, escaneo)) e.nombre = n;
    e.altgr = es_altgr(tecla, escaneo);
    anotar(v, std::move(e));
}

void al_escribir(GLFWwindow* v, unsigned int c) {
    EventoEntrada e;
    e.tipo = EventoEntrada::Tipo::Caracter;
    e.caracter = static_cast<char32_t>(c);
    anotar(v, std::move(e));
}

void al_mover(GLFWwindow* v, double x, double y) {
    EventoEntrada e;
    e.tipo = EventoEntrada::Tipo::Movimiento;
    e.posicion = ImVec2(static_cast<float>(x), static_cast<float>(y));
    anotar(v, std::move(e));
}

void al_pulsar(GLFWwindow* v, int boton, int accion, int) {
    EventoEntrada e;
    e.tipo = EventoEntrada::Tipo::Boton;
    e.boton = boton;
    e.pulsado = accion == GLFW_PRESS;
    e.posicion = puntero(v);
    anotar(v, std::move(e));
}

void al_rodar(GLFWwindow* v, double x, double y) {
    EventoEntrada e;
    e.tipo = EventoEntrada::Tipo::Rueda;
    e.rueda = ImVec2(static_cast<float>(x), static_cast<float>(y));
    e.posicion = puntero(v);
    anotar(v, std::move(e));
}

void al_enfocar(GLFWwindow* v, int enfocada) {
    EventoEntrada e;
    e.tipo = EventoEntrada::Tipo::Foco;
    e.enfocada = enfocada == GLFW_TRUE;
    anotar(v, std::move(e));
}

void al_soltar(GLFWwindow* v, int n, const char** rutas) {
    EventoEntrada e;
    e.tipo = EventoEntrada::Tipo::Soltar;
    for (int i = 0; i < n; ++i) e.rutas.emplace_back(rutas[i]);
    anotar(v, std::move(e));
}

}  // namespace

GrabadorEntrada::GrabadorEntrada(GLFWwindow* ventana, SenalesGlfw& senales) : ventana_(ventana), senales_(senales) {
    senales_.grabador = this;
    glfwSetKeyCallback(ventana, al_teclear);
    glfwSetCharCallback(ventana, al_escribir);
    glfwSetCursorPosCallback(ventana, al_mover);
    glfwSetMouseButtonCallback(ventana, al_pulsar);
    glfwSetScrollCallback(ventana, al_rodar);
    glfwSetWindowFocusCallback(ventana, al_enfocar);
    glfwSetDropCallback(ventana, al_soltar);
}

GrabadorEntrada::~GrabadorEntrada() { senales_.grabador = nullptr; }

void GrabadorEntrada::nuevo_cuadro() {
    const size_t n = cabe_en_un_cuadro(pendientes_);
    cuadro_.assign(std::make_move_iterator(pendientes_.begin()),
                   std::make_move_iterator(pendientes_.begin() + static_cast<std::ptrdiff_t>(n)));
    pendientes_.erase(pendientes_.begin(), pendientes_.begin() + static_cast<std::ptrdiff_t>(n));
    for (const EventoEntrada& e : cuadro_)
        if (e.tipo == EventoEntrada::Tipo::Tecla && e.tecla >= 0 && e.tecla < int(abajo_.size()) && e.accion != 2)
            abajo_[size_t(e.tecla)] = e.accion == 1;
}

}  // namespace brinvel
