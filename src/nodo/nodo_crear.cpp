#include "nodo/canal_cliente_relevo.hpp"
#include "nodo/hilo_nodo.hpp"
#include "nodo/nodo_quic.hpp"

namespace brinvel::nodo {

Resultado<std::shared_ptr<Nodo>> Nodo::crear(asio::any_io_executor ejecutor, const Secreto& secreto,
                                             std::vector<std::string> alpns, DireccionRelevo relevo,
                                             OpcionesNodo opciones) {
    if (auto u = leer_url_relevo(relevo.url); !u) return u.error().contexto("la dirección del relevo no es válida");
    auto hilo = HiloNodo::crear(ejecutor);
    if (!hilo) return hilo.error();
    // The relay client has a thread of its own: its TLS work runs beside the
    // endpoint's QUIC work, and packets cross a batch at a time (on one
    // shared thread the relay stream was slower). Only its name look-up
    // stays on the caller's context.
    auto hilo_relevo = HiloNodo::crear(ejecutor);
    if (!hilo_relevo) return hilo_relevo.error();
    auto cliente =
        ClienteRelevo::crear((*hilo_relevo)->ejecutor(), relevo.url, secreto, opciones.ca_extra, {}, ejecutor);
    return crear_nodo_quic(std::move(*hilo), ejecutor, secreto, std::move(alpns),
                           canal_de_cliente(std::move(cliente), std::move(*hilo_relevo)), std::move(relevo),
                           std::move(opciones));
}

}  // namespace brinvel::nodo
