#include "ventana/teclas_breves.hpp"

#include <algorithm>
#include <map>

namespace brinvel {

std::vector<int> teclas_breves(const std::vector<EventoEntrada>& eventos) {
    struct Estado {
        bool pulsada = false;
        int ultima = 0;
    };
    std::map<int, Estado> teclas;
    for (const EventoEntrada& e : eventos) {
        if (e.tipo != EventoEntrada::Tipo::Tecla) continue;
        Estado& t = teclas[e.tecla];
        if (e.accion == 1) t.pulsada = true;
        if (e.accion != 2) t.ultima = e.accion;  // repeats change nothing
    }
    std::vector<int> breves;
    for (const auto& [tecla, t] : teclas)
        if (t.pulsada && t.ultima == 0) breves.push_back(tecla);
    return breves;
}

}  // namespace brinvel
