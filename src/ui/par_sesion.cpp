#include "ui/par_sesion.hpp"

#include "nodo/nodo.hpp"

namespace brinvel {

std::optional<ParSesion> par_de_sesion_saliente(const Compartido& compartido) {
    return con_estado(compartido, [](Estado& e) -> std::optional<ParSesion> {
        if (!e.sesiones.sesion_saliente || !e.sesiones.sesion_saliente->conexion) return std::nullopt;
        return ParSesion{e.sesiones.sesion_saliente->conexion->llave_remota().bytes,
                         e.sesiones.sesion_saliente->nombre};
    });
}

}  // namespace brinvel
