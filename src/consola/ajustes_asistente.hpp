// The settings window's assistant section: the provider, its API key (entered,
// validated, shown masked, removed) and the model picked from the account's
// list. Main thread only; the lists load in the model-list task.
#pragma once

#include "asistente/modelos.hpp"
#include "consola/memoria_asistente.hpp"
#include "consola/memoria_consola.hpp"
#include "estado/ajustes.hpp"
#include "piezas/entorno_ui.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

class ContextoUi;

// What the preparation works out each frame for the drawing.
struct PreparacionAsistente {
    bool en_captura = false;
    Proveedor mostrado = Proveedor::Claude;  // never Otro
    std::optional<std::string> llave;        // the key to show
    bool cargando = false;
    EstadoModelos estado;
    std::optional<std::vector<ModeloDisponible>> lista;  // the list to show
};

// Stands in for a loaded list in screenshot mode.
const std::vector<ModeloDisponible>& modelos_demo();

// Saves a key the provider has just accepted and makes its provider the
// configured one; a failed save becomes the section's red line.
void aplicar_llave_validada(const EntornoUi& entorno, MemoriaAsistente& asistente, MemoriaConsola& consola);

// Every frame before drawing: saves an accepted key, works out what to show,
// and starts loading the list when none is loaded.
PreparacionAsistente preparar_asistente(const EntornoUi& entorno, MemoriaAsistente& asistente, MemoriaConsola& consola);

// Draws the section at the cursor over the available width.
void ajustes_asistente(const EntornoUi& entorno, MemoriaAsistente& asistente, MemoriaConsola& consola, ContextoUi* ui,
                       const PreparacionAsistente& p);

// The preparation, then the section in its frame, as the settings show it.
void seccion_asistente(const EntornoUi& entorno, MemoriaAsistente& asistente, MemoriaConsola& consola);

// "••••••••" and the last four characters (the whole key when shorter).
std::string llave_enmascarada(std::string_view llave);

// The provider's page where keys are made, and the start of its keys.
std::string pagina_llave(Proveedor proveedor);
std::string pista_llave(Proveedor proveedor);

inline constexpr size_t LARGO_MINIMO_LLAVE = 10;  // bytes, trimmed

}  // namespace brinvel
