#include "captura/pantallas.hpp"

#include "captura/geometria.hpp"

#include <algorithm>

namespace brinvel {

bool orden_pantallas(ServicioPantallas& s, IdPantalla a, IdPantalla b) {
    const bool pa = s.es_principal(a);
    const bool pb = s.es_principal(b);
    if (pa != pb) return pa;
    return a_i32_saturado(s.limites(a).x) < a_i32_saturado(s.limites(b).x);
}

std::vector<IdPantalla> pantallas_activas(ServicioPantallas& s) {
    auto lista = s.pantallas(MAXIMO_PANTALLAS);
    if (!lista) return {};
    std::vector<IdPantalla> r = std::move(*lista);
    if (r.size() > MAXIMO_PANTALLAS) r.resize(MAXIMO_PANTALLAS);
    std::stable_sort(r.begin(), r.end(), [&](IdPantalla a, IdPantalla b) { return orden_pantallas(s, a, b); });
    return r;
}

std::vector<IdPantalla> pantallas_activas() { return pantallas_activas(*pantallas_del_sistema()); }

std::vector<Pantalla> listar_pantallas(ServicioPantallas& s) {
    std::vector<Pantalla> r;
    for (IdPantalla id : pantallas_activas(s)) {
        const Limites l = s.limites(id);
        r.push_back({"Display #" + std::to_string(s.numero_modelo(id)), a_u32_saturado(l.ancho), a_u32_saturado(l.alto),
                     s.es_principal(id)});
    }
    return r;
}

std::vector<Pantalla> listar_pantallas() { return listar_pantallas(*pantallas_del_sistema()); }

}  // namespace brinvel
