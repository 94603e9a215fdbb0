// The assistant's running exchange with one provider, shared by reference
// count between Estado and the tasks that use it.
#pragma once

#include "asincronia/cerrojo_fifo.hpp"
#include "estado/ajustes.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace brinvel {

struct Conversacion {
    // Held by a running agent loop from its start to its end.
    CerrojoFifo cerrojo;

    std::string modelo;
    Proveedor proveedor = Proveedor::Claude;
    std::string llave;  // the API key of every request of this conversation
    std::string equipo;
    std::vector<nlohmann::json> mensajes;                                    // in the provider's own format
    std::vector<std::pair<std::string, std::string>> resultados_pendientes;  // (tool request id, text)
    bool unix = false;
};

}  // namespace brinvel
