// The assistant settings' operations on the application object: loading a
// provider's model list and making a provider the configured one.
#pragma once

#include "estado/ajustes.hpp"
#include "estado/contexto_ui.hpp"

#include <memory>
#include <optional>
#include <string>

namespace brinvel {

class App;

// Marks the load as running and starts it on the runtime; returns at once.
void cargar_modelos(App& app, std::shared_ptr<ContextoUi> contexto, Proveedor proveedor, std::string llave,
                    bool validar);

// Makes `proveedor` the configured one with `llave` (the model chosen from a
// loaded list), saves the settings and drops the current conversation.
void cambiar_proveedor(App& app, Proveedor proveedor, std::optional<std::string> llave);

}  // namespace brinvel
