// Starting file sends from the technician's screens, and the system's
// file-open dialog (a helper program, so that its toolkit stays out of
// this process).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

class App;
namespace nodo {
class Conexion;
}

// One send task for `ruta` over `conexion`; the handle is dropped, the task
// reports through Estado.transferencias.
void iniciar_envio_archivo(App& app, const std::shared_ptr<nodo::Conexion>& conexion,
                           const std::filesystem::path& ruta);

// The helper's answer: paths each ended by a NUL byte.
std::vector<std::string> partir_rutas(std::string_view salida);

// What the file dialog gave: the chosen paths (empty when cancelled), or
// nothing when it could not run.
using EleccionArchivos = std::optional<std::vector<std::string>>;

// Runs the dialog on this thread, transient for the X11 window `padre`
// (0: none), and waits for it.
EleccionArchivos elegir_archivos(unsigned long padre);

inline constexpr std::string_view NOMBRE_SELECTOR = "brinvel-selector";

}  // namespace brinvel
