#include "proto/mensaje.hpp"

namespace brinvel {

template void codificar_en<Mensaje>(std::vector<uint8_t>&, const Mensaje&);
template std::vector<uint8_t> codificar<Mensaje>(const Mensaje&);
template Resultado<Mensaje> decodificar<Mensaje>(std::span<const uint8_t>);

}  // namespace brinvel
