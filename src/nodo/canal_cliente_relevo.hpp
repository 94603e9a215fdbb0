// The relay client as the endpoint's relay channel.
#pragma once

#include "nodo/canal_relevo.hpp"
#include "nodo/relevo_cliente.hpp"

#include <memory>

namespace brinvel::nodo {

std::shared_ptr<CanalRelevo> canal_de_cliente(std::shared_ptr<ClienteRelevo> cliente);

}  // namespace brinvel::nodo
