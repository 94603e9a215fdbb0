// Drives the headless App as a person does: the pointer moves to a point,
// the button goes down, stays down for a number of frames and comes up; keys
// likewise. Frames are spaced as the window's frame loop spaces them after
// input, and every press and release also reaches the window's event list,
// where the remote view reads it.
#pragma once

#include "apoyo/textos_dibujados.hpp"
#include "dobles/ui_ventana_falsa.hpp"
#include "ui/app.hpp"
#include "ventana/ritmo.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cfloat>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace prueba {

class Persona {
public:
    // Keys as the window's toolkit backend maps them.
    Persona(brinvel::App& app, VentanaFalsa& ventana) : app_(app), ventana_(ventana) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
        io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
        io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
        io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
        io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
        io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
        io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
        io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
        io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
        io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
    }

    // One frame, one frame interval after the last.
    void cuadro() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ventana_.reportado.tamano_interior;
        io.DeltaTime = std::chrono::duration<float>(brinvel::INTERVALO_ANIMACION).count();
        io.MousePos = raton_;
        io.MouseDown[0] = abajo_;
        ImGui::NewFrame();
        app_.update();
        ImGui::Render();
        ventana_.entradas.clear();
    }
    void cuadros(int n) {
        for (int i = 0; i < n; ++i) cuadro();
    }

    // Moves to `p` (one frame to hover), presses, holds for `sostener`
    // frames, releases, and lets the frames after input settle.
    void clic(ImVec2 p, int sostener) {
        mover(p);
        boton(true);
        cuadro();
        for (int i = 1; i < sostener; ++i) cuadro();
        boton(false);
        cuadro();
        cuadros(ASENTAR);
    }
    static constexpr size_t ULTIMO = static_cast<size_t>(-1);
    // Clicks the centre of the `n`th place (or the last) where `texto` was
    // drawn in the last frame; false when it was not drawn.
    bool clic_en(std::string_view texto, int sostener, size_t n = 0) {
        auto v = buscar_textos(texto);
        if (n == ULTIMO && !v.empty()) n = v.size() - 1;
        if (v.size() <= n) return false;
        clic(v[n].centro(), sostener);
        return true;
    }
    void mover(ImVec2 p) {
        raton_ = p;
        evento_movimiento(p);
        cuadro();
    }
    void alejar() { mover(ImVec2(-FLT_MAX, -FLT_MAX)); }

    // A key held down for `sostener` frames.
    void tecla(int glfw, int sostener) {
        ImGuiIO& io = ImGui::GetIO();
        evento_tecla(glfw, 1);
        io.KeysDown[glfw] = true;
        for (int i = 0; i < sostener; ++i) cuadro();
        evento_tecla(glfw, 0);
        io.KeysDown[glfw] = false;
        cuadro();
        cuadros(ASENTAR);
    }
    // Text typed one character a frame.
    void escribir(std::string_view letras) {
        for (char c : letras) {
            char s[2] = {c, 0};
            ImGui::GetIO().AddInputCharactersUTF8(s);
            brinvel::EventoEntrada e;
            e.tipo = brinvel::EventoEntrada::Tipo::Caracter;
            e.caracter = static_cast<unsigned char>(c);
            ventana_.entradas.push_back(e);
            cuadro();
        }
        cuadros(ASENTAR);
    }

    ImVec2 raton() const { return raton_; }

private:
    // The frames the loop draws after input before it sleeps.
    static constexpr int ASENTAR = 3;

    void boton(bool pulsado) {
        abajo_ = pulsado;
        brinvel::EventoEntrada e;
        e.tipo = brinvel::EventoEntrada::Tipo::Boton;
        e.boton = GLFW_MOUSE_BUTTON_LEFT;
        e.pulsado = pulsado;
        e.posicion = raton_;
        ventana_.entradas.push_back(e);
    }
    void evento_movimiento(ImVec2 p) {
        if (p.x == -FLT_MAX) return;
        brinvel::EventoEntrada e;
        e.tipo = brinvel::EventoEntrada::Tipo::Movimiento;
        e.posicion = p;
        ventana_.entradas.push_back(e);
    }
    void evento_tecla(int glfw, int accion) {
        brinvel::EventoEntrada e;
        e.tipo = brinvel::EventoEntrada::Tipo::Tecla;
        e.tecla = glfw;
        e.accion = accion;
        ventana_.entradas.push_back(e);
    }

    brinvel::App& app_;
    VentanaFalsa& ventana_;
    ImVec2 raton_{-FLT_MAX, -FLT_MAX};
    bool abajo_ = false;
};

}  // namespace prueba
