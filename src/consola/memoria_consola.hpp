// What the terminal-and-assistant panel keeps between frames; the frame
// driver and the assistant settings read and set some of it too.
#pragma once

#include "ventana/ventana.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brinvel {

// A screen capture waiting to go with the next message to the assistant.
// Dropping it releases the thumbnail's texture (main thread only).
struct CapturaAdjunta {
    std::vector<uint8_t> jpeg;
    std::shared_ptr<Textura> miniatura;
};

struct MemoriaConsola {
    std::string texto_terminal;
    bool modo_ia = false;  // the input goes to the assistant, else it is a command
    std::optional<std::pair<uint64_t, std::string>> paso_en_edicion;
    std::set<uint64_t> salidas_completas;  // steps whose whole output is shown
    std::optional<CapturaAdjunta> captura_adjunta;
    // The panel's content height with its transcript at the smallest, as
    // last drawn (the demo scene sizes the window by it).
    float alto_minimo_terminal = 0;
    bool enfocar_terminal = false;
};

}  // namespace brinvel
