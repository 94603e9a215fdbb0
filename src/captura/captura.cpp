#include "captura/captura.hpp"

namespace brinvel {

void bucle_captura(ParametrosCaptura p, ServicioPantallas& pantallas, Reloj& reloj) {
    EmisorCola<CuadroPantalla> cuadros = std::move(p.cuadros);
    repetir_ciclos(
        p.celdas, p.textura_maxima, [&](CuadroPantalla&& c) { return cuadros.enviar_bloqueando(std::move(c)); },
        pantallas, reloj);
}

}  // namespace brinvel
