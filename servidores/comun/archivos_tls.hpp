// Why a server's certificate or key could not be loaded, in words an
// administrator can act on.
#pragma once

#include "base/error.hpp"

#include <string>
#include <string_view>

namespace brinvel {

// "no se pudo leer {que} {ruta}: {why}": the system's reason when the file
// cannot be read (with the user the server runs as, when it is a
// permission), else that it holds no usable PEM. `que`: "el certificado",
// "la llave".
Error error_archivo_tls(std::string_view que, const std::string& ruta);

}  // namespace brinvel
