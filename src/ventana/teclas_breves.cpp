#include "ventana/teclas_breves.hpp"

#include <GLFW/glfw3.h>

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

namespace {

bool es_atajo(int tecla) {
    return tecla == GLFW_KEY_LEFT_CONTROL || tecla == GLFW_KEY_RIGHT_CONTROL || tecla == GLFW_KEY_LEFT_SUPER ||
           tecla == GLFW_KEY_RIGHT_SUPER;
}

}  // namespace

size_t cabe_en_un_cuadro(const std::vector<EventoEntrada>& eventos) {
    bool hubo_texto = false, hubo_atajo = false, atajo_suelto = false;
    for (size_t i = 0; i < eventos.size(); ++i) {
        const EventoEntrada& e = eventos[i];
        if (e.tipo == EventoEntrada::Tipo::Caracter) {
            if (hubo_atajo) return i;
            hubo_texto = true;
        } else if (e.tipo == EventoEntrada::Tipo::Tecla) {
            if (e.accion == 1 && atajo_suelto) return i;
            if (!es_atajo(e.tecla)) continue;
            if (hubo_texto) return i;
            hubo_atajo = true;
            if (e.accion != 2) atajo_suelto = e.accion == 0;
        }
    }
    return eventos.size();
}

}  // namespace brinvel
