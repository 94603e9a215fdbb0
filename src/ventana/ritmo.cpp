#include "ventana/ritmo.hpp"

#include <algorithm>

namespace brinvel {

std::optional<InstanteCuadro> proximo_cuadro(const PedidosRepintado& pedidos, InstanteCuadro ultimo_cuadro,
                                             bool minimizada) {
    std::optional<InstanteCuadro> r = pedidos.inmediato;
    if (pedidos.diferido) {
        const InstanteCuadro piso = ultimo_cuadro + (minimizada ? INTERVALO_MINIMIZADA : INTERVALO_ANIMACION);
        const InstanteCuadro d = std::max(*pedidos.diferido, piso);
        r = r ? std::min(*r, d) : d;
    }
    return r;
}

}  // namespace brinvel
