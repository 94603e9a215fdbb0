// Keeps Estado's directory fields current while the program runs.
#pragma once

#include "directorio/cliente.hpp"
#include "estado/estado.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace brinvel {

// The registration task of the network start: `bucle_registro` reporting
// into Estado (`en_directorio`, `codigo`), each change followed by a repaint.
boost::asio::awaitable<void> registrar_en_directorio(PoolBloqueante& pool, std::string directorio, LlaveSecreta llave,
                                                     Compartido compartido, OpcionesRegistro opciones = {});

}  // namespace brinvel
