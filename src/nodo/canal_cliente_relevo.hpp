// The relay client as the endpoint's relay channel.
#pragma once

#include "nodo/canal_relevo.hpp"
#include "nodo/hilo_nodo.hpp"
#include "nodo/relevo_cliente.hpp"

#include <memory>

namespace brinvel::nodo {

// `hilo`, when given, is the thread the client runs on: the channel keeps it.
std::shared_ptr<CanalRelevo> canal_de_cliente(std::shared_ptr<ClienteRelevo> cliente,
                                              std::shared_ptr<HiloNodo> hilo = nullptr);

}  // namespace brinvel::nodo
