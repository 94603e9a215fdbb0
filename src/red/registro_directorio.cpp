#include "red/registro_directorio.hpp"

namespace brinvel {

namespace asio = boost::asio;

asio::awaitable<void> registrar_en_directorio(PoolBloqueante& pool, std::string directorio, LlaveSecreta llave,
                                              Compartido compartido, OpcionesRegistro opciones) {
    AvisosRegistro avisos{
        [compartido](EnDirectorio e) { modificar(compartido, [e](Estado& s) { s.equipo.en_directorio = e; }); },
        [compartido](std::string codigo) {
            modificar(compartido, [&codigo](Estado& s) { s.equipo.codigo = std::move(codigo); });
        },
    };
    co_await bucle_registro(pool, std::move(directorio), std::move(llave), std::move(avisos), std::move(opciones));
}

}  // namespace brinvel
