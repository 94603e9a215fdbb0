#include "proto/mensaje.hpp"

namespace brinvel {

bool es_entrada(const Mensaje& m) {
    return std::holds_alternative<Movimiento>(m) || std::holds_alternative<Boton>(m) ||
           std::holds_alternative<Rueda>(m) || std::holds_alternative<Modificadores>(m) ||
           std::holds_alternative<Tecla>(m) || std::holds_alternative<Texto>(m);
}

template void codificar_en<Mensaje>(std::vector<uint8_t>&, const Mensaje&);
template std::vector<uint8_t> codificar<Mensaje>(const Mensaje&);
template Resultado<Mensaje> decodificar<Mensaje>(std::span<const uint8_t>);

}  // namespace brinvel
