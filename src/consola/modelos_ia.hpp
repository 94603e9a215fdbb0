// The assistant settings' operations: loading a provider's model list and
// making a provider the configured one.
#pragma once

#include "consola/memoria_asistente.hpp"
#include "consola/memoria_consola.hpp"
#include "estado/ajustes.hpp"
#include "piezas/entorno_ui.hpp"

#include <memory>
#include <optional>
#include <string>

namespace brinvel {

// Marks the load as running and starts it on the runtime; returns at once.
void cargar_modelos(const EntornoUi& entorno, MemoriaAsistente& asistente, Proveedor proveedor, std::string llave,
                    bool validar);

// Makes `proveedor` the configured one with `llave` (the model chosen from a
// loaded list), saves the settings and drops the current conversation.
// The console's input then goes to the assistant exactly when there is a key.
void cambiar_proveedor(const EntornoUi& entorno, MemoriaAsistente& asistente, MemoriaConsola& consola,
                       Proveedor proveedor, std::optional<std::string> llave);

}  // namespace brinvel
