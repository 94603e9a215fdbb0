#include "nodo/canal_cliente_relevo.hpp"
#include "nodo/nodo_quic.hpp"

namespace brinvel::nodo {

Resultado<std::shared_ptr<Nodo>> Nodo::crear(asio::any_io_executor ejecutor, const Secreto& secreto,
                                             std::vector<std::string> alpns, DireccionRelevo relevo,
                                             OpcionesNodo opciones) {
    if (auto u = leer_url_relevo(relevo.url); !u) return u.error().contexto("la dirección del relevo no es válida");
    auto cliente = ClienteRelevo::crear(ejecutor, relevo.url, secreto, opciones.ca_extra);
    return crear_nodo_quic(ejecutor, secreto, std::move(alpns), canal_de_cliente(std::move(cliente)),
                           std::move(relevo), std::move(opciones));
}

}  // namespace brinvel::nodo
