// The chat drawn headless through the program's own frames: its window
// record over a fake window, a session open on the helped computer's bar or
// the technician's side panel, and the long lines a flooding peer sends.
#pragma once

#include "apoyo/app_sin_ventana.hpp"

#include <imgui.h>

#include <cfloat>
#include <chrono>
#include <memory>
#include <string>

namespace prueba {

// A received line of 3,990 characters, as a flooding peer sends them, that
// ends with its own mark.
inline std::string linea_larga(size_t i) {
    std::string marca = " fin" + std::to_string(i);
    std::string s;
    while (s.size() + marca.size() < 3990) s += "palabra ";
    s.resize(3990 - marca.size(), 'x');
    return s + marca;
}

// Where the chat is shown: the helped computer's compact bar, the
// technician's side panel.
enum class LugarChat { BarraEquipo, PanelTecnico };

struct ChatSinVentana : AppSinVentana {
    explicit ChatSinVentana(LugarChat lugar) {
        using namespace brinvel;
        auto [emisor, receptor] = cola<Mensaje>();
        salida = std::move(receptor);
        const bool tecnico = lugar == LugarChat::PanelTecnico;
        ventana.reportado.tamano_interior = tecnico ? ImVec2(1280, 800) : ImVec2(360, 460);
        modificar(app->compartido, [&, em = std::move(emisor)](Estado& e) mutable {
            Sesion s;
            s.nombre = "Ana";
            s.inicio = std::chrono::steady_clock::now();
            s.salida = std::move(em);
            if (tecnico) {
                e.sesiones.sesion_saliente = std::move(s);
                e.sesiones.fase = FaseConexion::Conectada{};
            } else {
                e.sesiones.sesion_entrante = std::move(s);
            }
        });
        app->ventanas.chat = tecnico;
    }

    // One frame with the pointer away from the window.
    void cuadro() {
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        AppSinVentana::cuadro();
    }

    brinvel::ReceptorCola<brinvel::Mensaje> salida;
};

}  // namespace prueba
