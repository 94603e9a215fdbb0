// Which parts of the screen the system repainted, so that a still screen is
// not photographed again and again.
#pragma once

#include "plataforma/pantallas.hpp"

#include <vector>

namespace brinvel {

// What was repainted since the previous report.
struct Danos {
    // Unknown (the first report, or the server lost track): count the whole
    // screen as repainted.
    bool todo = false;
    // Repainted rectangles in global points; empty with `todo` false: nothing.
    std::vector<Limites> zonas;

    bool nada() const { return !todo && zonas.empty(); }
    static Danos completos() { return {true, {}}; }
};

class ServicioDanos {
public:
    virtual ~ServicioDanos() = default;
    // Takes what was repainted since the last call (and forgets it). Call it
    // before a capture: what is drawn after it shows up in the next report.
    virtual Danos tomar() = 0;
};

}  // namespace brinvel
