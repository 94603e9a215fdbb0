// What the assistant settings keep between frames, and the API key in use:
// the settings change it, the console sends with it.
#pragma once

#include "asistente/modelos.hpp"
#include "estado/ajustes.hpp"

#include <memory>
#include <optional>
#include <string>

namespace brinvel {

struct MemoriaAsistente {
    // The configured provider's key; none until one is saved or read at start.
    std::optional<std::string> llave_ia;
    // The key field's text, and whether "Cambiar" opened it over a saved key.
    std::string campo_llave;
    bool cambiando_llave = false;
    // A provider card clicked but not yet the configured one.
    std::optional<Proveedor> proveedor_elegido;
    // The model lists and their load, shared with the task that loads them.
    std::shared_ptr<ModelosIa> modelos_ia = std::make_shared<ModelosIa>();
};

}  // namespace brinvel
