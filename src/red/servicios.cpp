#include "red/servicios.hpp"

#include "estado/tiempo.hpp"

namespace brinvel {

ServiciosSesion servicios_reales() {
    ServiciosSesion s;
    s.listar_pantallas = [] { return listar_pantallas(); };
    s.nombre_equipo = [] { return nombre_equipo(); };
    return s;
}

}  // namespace brinvel
