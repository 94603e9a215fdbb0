// The helped computer's compact session bar: who is connected and since
// when, their remembered access, the chat and "Terminar sesión".
#pragma once

#include "piezas/entorno_ui.hpp"
#include "ui/chat.hpp"

#include <optional>
#include <string>
#include <utility>

namespace brinvel {

inline constexpr const char* AVISO_ACCESO_QUITADO = "Se quitó el acceso recordado de este técnico.";
inline constexpr const char* AVISO_ACCESO_NO_GUARDADO =
    "No se pudo guardar el cambio; el acceso recordado volverá al reiniciar Brinvel.";

// `sesion_demo`: the sample session of screenshot mode (the technician's
// name, its start), shown when no session came in.
void barra_sesion_equipo(const EntornoUi& entorno, MemoriaChat& chat,
                         const std::optional<std::pair<std::string, Instante>>& sesion_demo);

// "Quitar acceso recordado": removes it in memory and on disk, and says
// plainly when the disk kept it.
void quitar_acceso_recordado(const EntornoUi& entorno, const std::string& llave);

}  // namespace brinvel
