#include "red/clave.hpp"

namespace brinvel {

std::chrono::nanoseconds tiempo_restante_clave(const std::optional<Instante>& creada, Instante ahora,
                                               std::chrono::nanoseconds vigencia) {
    if (!creada) return std::chrono::nanoseconds::zero();
    auto edad = ahora > *creada ? std::chrono::duration_cast<std::chrono::nanoseconds>(ahora - *creada)
                                : std::chrono::nanoseconds::zero();
    if (edad >= vigencia) return std::chrono::nanoseconds::zero();
    return vigencia - edad;
}

}  // namespace brinvel
