#include "red/lectura_sesion.hpp"

#include "proto/marco.hpp"

#include <cstdio>

namespace brinvel {

boost::asio::awaitable<Resultado<std::optional<Mensaje>>> leer_de_sesion(nodo::FlujoRecepcion& flujo) {
    auto cuerpo = co_await leer_marco_o_saltar(flujo, MAX_MENSAJE_SESION);
    if (!cuerpo) co_return cuerpo.error();
    if (!*cuerpo) {
        std::fprintf(stderr, "sesión: se descartó un mensaje de más de %u bytes\n", unsigned(MAX_MENSAJE_SESION));
        co_return std::optional<Mensaje>();
    }
    auto m = decodificar<Mensaje>(**cuerpo);
    if (!m) co_return m.error();
    co_return std::optional<Mensaje>(std::move(*m));
}

}  // namespace brinvel
