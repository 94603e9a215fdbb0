#include "captura/captura.hpp"

namespace brinvel {

void bucle_captura(ParametrosCaptura p, ServicioPantallas& pantallas, Reloj& reloj) {
    EmisorCola<CuadroPantalla> cuadros = std::move(p.cuadros);
    repetir_ciclos({p.detener, p.indice_pantalla, p.ancho_maximo}, p.textura_maxima,
                   [&](CuadroPantalla&& c) { return cuadros.enviar_bloqueando(std::move(c)); }, pantallas, reloj);
}

void bucle_captura(ParametrosCaptura p) {
    auto pantallas = pantallas_del_sistema();
    RelojSistema reloj;
    bucle_captura(std::move(p), *pantallas, reloj);
}

}  // namespace brinvel
