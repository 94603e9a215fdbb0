// Records the window's input events from GLFW callbacks, in arrival order,
// for the frame that follows. The toolkit's own callbacks, installed after
// these, chain to them; the callbacks reach the recorder through the
// window's signals.
#pragma once

#include "ventana/ventana.hpp"

#include <array>
#include <vector>

struct GLFWwindow;

namespace brinvel {

class SenalesGlfw;

class GrabadorEntrada {
public:
    // Installs the callbacks; call before the toolkit installs its own.
    // `senales` are the window's and outlive the recorder.
    GrabadorEntrada(GLFWwindow* ventana, SenalesGlfw& senales);
    ~GrabadorEntrada();
    GrabadorEntrada(const GrabadorEntrada&) = delete;
    GrabadorEntrada& operator=(const GrabadorEntrada&) = delete;

    // Moves what arrived since the last call into the frame's list, as much
    // of it as one frame may take (cabe_en_un_cuadro); the rest waits.
    void nuevo_cuadro();
    const std::vector<EventoEntrada>& del_cuadro() const { return cuadro_; }
    // Events left for the next frame, which should follow at once.
    bool quedan() const { return !pendientes_.empty(); }
    // Whether `tecla` is down after the frame's events.
    bool abajo(int tecla) const { return tecla >= 0 && tecla < int(abajo_.size()) && abajo_[size_t(tecla)]; }

    // Pointer positions come in pixels and are kept in points.
    void agregar(EventoEntrada e) {
        e.posicion = ImVec2(e.posicion.x / escala_, e.posicion.y / escala_);
        pendientes_.push_back(std::move(e));
    }
    // Pixels per point of the window.
    void fijar_escala(float escala) { escala_ = escala; }
    GLFWwindow* ventana() const { return ventana_; }

private:
    GLFWwindow* ventana_;
    SenalesGlfw& senales_;
    std::vector<EventoEntrada> pendientes_;
    std::vector<EventoEntrada> cuadro_;
    std::array<bool, 512> abajo_{};
    float escala_ = 1.0f;
};

}  // namespace brinvel
