#include "consola/servicios_asistente.hpp"

#include "asistente/ia.hpp"
#include "asistente/proveedor.hpp"
#include "consola/captura_ia.hpp"
#include "consola/comandos.hpp"

namespace brinvel {

ServiciosAsistente servicios_asistente(PoolBloqueante& pool) {
    ServiciosAsistente s;
    s.pedir_ia = [&pool](Conversacion& c) { return pedir_ia(pool, c, LIMITE_IA); };
    s.pedir_comando = [](Compartido c, std::string comando, std::optional<uint64_t> corrida) {
        return pedir_comando(std::move(c), std::move(comando), corrida);
    };
    s.captura = [](const Compartido& c) { return captura_para_ia(c); };
    return s;
}

}  // namespace brinvel
