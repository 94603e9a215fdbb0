// The helped computer's compact session bar: who is connected and since
// when, their remembered access, the chat and "Terminar sesión".
#pragma once

#include "ui/app.hpp"

#include <string>

namespace brinvel {

inline constexpr const char* AVISO_ACCESO_QUITADO = "Se quitó el acceso recordado de este técnico.";
inline constexpr const char* AVISO_ACCESO_NO_GUARDADO =
    "No se pudo guardar el cambio; el acceso recordado volverá al reiniciar Brinvel.";

void barra_sesion_equipo(App& app);

// "Quitar acceso recordado": removes it in memory and on disk, and says
// plainly when the disk kept it.
void quitar_acceso_recordado(App& app, const std::string& llave);

}  // namespace brinvel
