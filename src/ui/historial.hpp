// The history window (past connections, with search, naming and removal) and
// the naming window shown when a technician session ends. Both work on the
// UI's own settings record; every change is written at once.
#pragma once

#include "estado/ajustes.hpp"
#include "piezas/entorno_ui.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brinvel {

// What the history window and the naming keep between frames. One rename at
// a time, by a history row or by the technician bar's naming strip.
struct MemoriaHistorial {
    std::string busqueda_historial;
    std::optional<std::pair<std::string, std::string>> renombrando;  // (id, text being typed)
    std::optional<std::string> quitando;                             // the row asking to confirm its removal
    std::optional<std::string> id_sesion;  // the current technician session's peer, as a history id
    std::optional<std::pair<std::string, std::string>> nombrar;  // (id, name) offered after a session
};

// What the history content asks of the frame driver in one frame. An empty
// id in a rename or removal closes its editor without writing.
struct PeticionesHistorial {
    std::optional<std::pair<std::string, std::string>> prellenar;  // (code text, id)
    std::optional<std::pair<std::string, std::string>> renombrar;  // (id, text)
    std::optional<std::string> quitar;                             // id
};

// The alias when it is not blank, else the computer's name.
std::string nombre_mostrado(const Conexion& c);

// `consulta` is already trimmed and lower-cased. Only the stored code is
// searched, never the one derived for display.
bool coincide_busqueda(const Conexion& c, std::string_view consulta);

// Opens the window with an empty search and no row editor.
void abrir_historial(MemoriaHistorial& m, bool& abierta);

PeticionesHistorial contenido_historial(float ancho, const std::vector<Conexion>& historial, MemoriaHistorial& m);

// How the frame ended for the history window.
struct CierreHistorial {
    bool pedido = false;        // close button, backdrop, or Escape while topmost
    bool escape = false;        // Escape was pressed in this frame
    bool modal_encima = false;  // a later modal (naming, request) is open this frame
};

using Prellenar = std::function<void(const std::string& texto, const std::string& id)>;

// Applies the requests in order (rename, removal, prefill), then the closing
// rules; `abierta` is the window's open flag.
void aplicar_peticiones_historial(const EntornoUi& entorno, MemoriaHistorial& m, bool& abierta,
                                  const PeticionesHistorial& p, const CierreHistorial& cierre,
                                  const Prellenar& prellenar);

enum class ResultadoNombrar { Ninguno, Omitir, Guardar };

struct EntradasNombrar {
    bool enter = false;  // the field lost the focus with Enter
    bool escape = false;
    bool omitir = false;
    bool guardar = false;
};

// Enter, then Escape, then "Omitir", then "Guardar"; a later one wins.
ResultadoNombrar resultado_nombrar(const EntradasNombrar& e);

// The naming window, each frame while MemoriaHistorial.nombrar is set.
void ventana_nombrar(const EntornoUi& entorno, MemoriaHistorial& m);

}  // namespace brinvel
