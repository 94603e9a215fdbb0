// Records the window's input events from GLFW callbacks, in arrival order,
// for the frame that follows. The toolkit's own callbacks, installed after
// these, chain to them.
#pragma once

#include "ui/ventana.hpp"

#include <vector>

struct GLFWwindow;

namespace brinvel {

class GrabadorEntrada {
public:
    // Installs the callbacks; call before the toolkit installs its own.
    explicit GrabadorEntrada(GLFWwindow* ventana);
    ~GrabadorEntrada();
    GrabadorEntrada(const GrabadorEntrada&) = delete;
    GrabadorEntrada& operator=(const GrabadorEntrada&) = delete;

    // Moves what arrived since the last call into the frame's list.
    void nuevo_cuadro();
    const std::vector<EventoEntrada>& del_cuadro() const { return cuadro_; }

    void agregar(EventoEntrada e) { pendientes_.push_back(std::move(e)); }
    GLFWwindow* ventana() const { return ventana_; }

private:
    GLFWwindow* ventana_;
    std::vector<EventoEntrada> pendientes_;
    std::vector<EventoEntrada> cuadro_;
};

}  // namespace brinvel
