// Starting file sends from the technician's screens, and the system's
// file-open dialog (a helper program, so that its toolkit stays out of
// this process).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

namespace nodo {
class Conexion;
}

// What the file dialog gave: the chosen paths (empty when cancelled), or
// nothing when it could not run.
using EleccionArchivos = std::optional<std::vector<std::string>>;

// Runs the dialog on this thread, transient for the X11 window `padre`
// (0: none), and waits for it.
EleccionArchivos elegir_archivos(unsigned long padre);

// Where the technician's screens reach services of their own: the
// clipboard text for a paste, the file dialog and the file-send task. The
// program sets them; tests put their own.
struct ServiciosTecnico {
    std::function<std::optional<std::string>()> leer_portapapeles;
    std::function<EleccionArchivos(unsigned long padre)> selector_archivos = elegir_archivos;
    std::function<void(std::shared_ptr<nodo::Conexion>, std::filesystem::path)> enviar_archivo;
};

// One send task for `ruta` over `conexion`; the handle is dropped, the task
// reports through Estado.transferencias.
void iniciar_envio_archivo(const ServiciosTecnico& servicios, const std::shared_ptr<nodo::Conexion>& conexion,
                           const std::filesystem::path& ruta);

// The helper's answer: paths each ended by a NUL byte.
std::vector<std::string> partir_rutas(std::string_view salida);

inline constexpr std::string_view NOMBRE_SELECTOR = "brinvel-selector";

}  // namespace brinvel
