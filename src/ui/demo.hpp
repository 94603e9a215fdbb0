// Demo scenes of screenshot mode: which ones BRINVEL_DEMO asks for, and the
// fixed sample content each one stages.
#pragma once

#include <string_view>

namespace brinvel {

struct EscenasDemo {
    bool ia = false;
    bool terminal = false;
    bool accesos = false;
    bool solicitud = false;
    bool recientes = false;  // "recientes", "historial" or "nombrar": the sample history
    bool nombrar = false;
    bool archivos = false;
    bool ajustes = false;
    bool ayuda = false;
    bool historial = false;
    bool sesion = false;
    bool operator==(const EscenasDemo&) const = default;
};

// A scene is asked for when its name occurs anywhere in the list, except
// "ia", which must be one comma-separated item exactly.
EscenasDemo escenas_demo(std::string_view lista);

}  // namespace brinvel
