#include "nodo/nodo_quic.hpp"

namespace brinvel::nodo {

Resultado<std::shared_ptr<Nodo>> Nodo::crear(asio::any_io_executor, const Secreto&, std::vector<std::string>,
                                             DireccionRelevo, OpcionesNodo) {
    return Error("el cliente del relevo todavía no está disponible");
}

}  // namespace brinvel::nodo
