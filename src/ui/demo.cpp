#include "ui/demo.hpp"

namespace brinvel {

EscenasDemo escenas_demo(std::string_view lista) {
    auto contiene = [&](std::string_view nombre) { return lista.find(nombre) != std::string_view::npos; };
    EscenasDemo e;
    // "ia" occurs inside other names (historial, ...): only a whole item counts.
    for (std::string_view resto = lista;;) {
        auto coma = resto.find(',');
        if (resto.substr(0, coma) == "ia") e.ia = true;
        if (coma == std::string_view::npos) break;
        resto.remove_prefix(coma + 1);
    }
    e.terminal = contiene("terminal");
    e.accesos = contiene("accesos");
    e.solicitud = contiene("solicitud");
    e.nombrar = contiene("nombrar");
    e.historial = contiene("historial");
    e.recientes = contiene("recientes") || e.historial || e.nombrar;
    e.archivos = contiene("archivos");
    e.ajustes = contiene("ajustes");
    e.ayuda = contiene("ayuda");
    e.sesion = contiene("sesion");
    return e;
}

}  // namespace brinvel
