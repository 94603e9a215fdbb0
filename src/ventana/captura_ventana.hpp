// Screenshot mode's picture of the window: written to the path the
// environment names, in the format its extension names, then the process ends.
#pragma once

#include "base/error.hpp"
#include "ventana/ventana.hpp"

#include <filesystem>
#include <optional>

namespace brinvel {

enum class FormatoCaptura { Png, Jpeg, Tiff };

// By the extension, whatever its case: png/apng, jpg/jpeg/jfif, tif/tiff.
std::optional<FormatoCaptura> formato_de_ruta(const std::filesystem::path& ruta);

// Writes the picture; an error says why nothing (or not all) was written.
Resultado<void> escribir_captura(const std::filesystem::path& ruta, const CapturaVentana& captura);

// The screenshot handler: writes the picture and ends the process, with
// status 0 when it was written and otherwise status 1 and one line on
// standard error.
[[noreturn]] void guardar_captura_ventana(const std::filesystem::path& ruta, const CapturaVentana& captura);

}  // namespace brinvel
