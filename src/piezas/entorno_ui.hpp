// What a screen may reach besides its own memory, named once: a screen's
// signature then says it takes nothing else. The application object builds
// one over its own fields for each frame; a screen tested alone builds one
// over a test's, with no runtime.
#pragma once

#include "estado/ajustes.hpp"
#include "estado/estado.hpp"
#include "estado/servidores.hpp"
#include "ventana/ventana.hpp"

#include <array>
#include <memory>

namespace brinvel {

class Fuentes;
class Runtime;

struct EntornoUi {
    // The state shared with tasks.
    Compartido compartido;
    // Where screens start tasks; null when a screen is tested alone.
    Runtime* runtime = nullptr;
    // The settings: a screen that changes them saves them.
    Ajustes* ajustes = nullptr;
    // The directory, relay and extra CA in use.
    const Servidores* servidores = nullptr;
    // The window's commands; may be null where nothing is drawn.
    ComandosVentana* comandos = nullptr;
    // Main thread only; null where textures cannot be made.
    CargadorTexturas* texturas = nullptr;
    Fuentes* fuentes = nullptr;
    // The program's logo and the providers' ("ia-claude", "ia-deepseek").
    std::shared_ptr<Textura> logo;
    std::array<std::shared_ptr<Textura>, 2> logos_ia;
};

}  // namespace brinvel
