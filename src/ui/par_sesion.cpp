#include "ui/par_sesion.hpp"

#include "nodo/nodo.hpp"

namespace brinvel {

std::optional<ParSesion> par_de_sesion_saliente(const Compartido& compartido) {
    return con_estado(compartido, [](Estado& e) -> std::optional<ParSesion> {
        if (!e.sesion_saliente || !e.sesion_saliente->conexion) return std::nullopt;
        return ParSesion{e.sesion_saliente->conexion->llave_remota().bytes, e.sesion_saliente->nombre};
    });
}

}  // namespace brinvel
