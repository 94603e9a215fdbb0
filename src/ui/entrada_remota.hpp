// The technician's input turned into session messages: a pure function of
// the frame's recorded events, where the picture lies, the permissions and
// what it remembers between frames.
#pragma once

#include "estado/accesos.hpp"
#include "proto/mensaje.hpp"
#include "ventana/ventana.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace brinvel {

// The last pointer position sent, normalised to the picture.
struct UltimoPuntero {
    bool enviado = false;
    float x = 0, y = 0;
};

// Held modifier keys, left and right apart, and what the helped side last got.
struct TecladoRemoto {
    std::array<bool, 2> ctrl{}, shift{}, alt{}, super{};
    Modificadores enviados;
    std::array<bool, 3> botones_enviados{};  // a press went out and its release not yet
    std::set<int> teclas_de_gesto;           // copy/cut/paste keys down: their events stay here
    // Keys whose press went out, by the toolkit's key: each gets its release,
    // whatever the modifiers are when it comes.
    std::map<int, TeclaRemota> teclas_enviadas;
    std::optional<ImVec2> puntero;  // last pointer position seen
};

struct EntradaVista {
    const std::vector<EventoEntrada>* eventos = nullptr;
    ImRect imagen;   // the whole picture
    ImRect visible;  // the part on screen
    Permisos permisos;
    bool teclado_libre = false;
    bool vista_encima = false;  // the view's item is hovered (no popup over it)
    // The technician's clipboard text; nothing when empty or unreadable.
    std::function<std::optional<std::string>()> leer_portapapeles;
};

struct SalidaVista {
    std::vector<Mensaje> mensajes;
    std::vector<std::string> rutas;  // dropped regular files to send
};

// One frame's worth of events, in order.
SalidaVista traducir_entrada(const EntradaVista& entrada, TecladoRemoto& teclado, UltimoPuntero& ultimo,
                             ImVec2& resto_rueda);

// The key press and release of one character, with no modifiers around them.
std::array<Mensaje, 2> pulsacion(char32_t c);

// Saturating conversion of a whole wheel step; not-a-number becomes 0.
int32_t pasos_rueda(float v);

}  // namespace brinvel
