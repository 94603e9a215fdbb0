// The settings window's content: the technician's name, start at login, the
// remembered technicians, and a note on how connections travel. What it
// changes beyond the name comes back as requests that the frame driver
// applies after the window.
#pragma once

#include "estado/accesos.hpp"
#include "piezas/entorno_ui.hpp"

#include <functional>
#include <optional>
#include <string>

namespace brinvel {

struct PeticionesAjustes {
    std::optional<bool> inicio_automatico;  // the new state, when the toggle changed it
    std::optional<std::string> quitar;      // the key whose "Quitar" was pressed
};

// "sólo ver", "ver y archivos", "ver, control y portapapeles" …
std::string frase_permisos(const Permisos& p);

// The grouped variant-0 code of a remembered key; empty when the key is not
// a valid address.
std::string codigo_de_acceso(const std::string& llave);

// `seccion_asistente` draws the assistant's section.
PeticionesAjustes contenido_ajustes(float ancho, const EntornoUi& entorno,
                                    const std::function<void()>& seccion_asistente);

// Applies the toggle and the removal, with their notices.
void aplicar_peticiones_ajustes(const EntornoUi& entorno, const PeticionesAjustes& p);

inline constexpr const char* AVISO_ACCESO_QUITADO = "Se quitó el acceso recordado.";
inline constexpr const char* AVISO_ACCESO_NO_GUARDADO =
    "No se pudo guardar el cambio; el acceso recordado volverá al reiniciar Brinvel.";

}  // namespace brinvel
