// What the technician's connect task is started with.
#pragma once

#include <optional>
#include <string>

namespace brinvel {

struct PeticionConexion {
    std::string destino;                        // a code as typed, or a full address
    std::optional<std::string> codigo_marcado;  // the normalised code, for the history
    std::string tecnico;
    std::string clave;  // the typed key, trimmed (empty: remembered access)
    std::string url;    // the directory's address
    bool operator==(const PeticionConexion&) const = default;
};

}  // namespace brinvel
