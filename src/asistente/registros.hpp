// What the provider operations hand the agent loop, and what the loop hands back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brinvel {

// One tool request of the model, in the order the model gave them.
struct PeticionHerramienta {
    std::string id;       // the provider's id; its answer carries the same
    std::string comando;  // empty for a screenshot request
    std::string motivo;
    bool es_captura = false;
    bool operator==(const PeticionHerramienta&) const = default;
};

// The answer to one request.
struct ResultadoHerramienta {
    std::string id;
    std::string texto;
    std::optional<std::vector<uint8_t>> jpeg;  // only for a screenshot that was taken
    bool es_error = false;
};

// The model's reply: its text and its tool requests.
struct RespuestaIa {
    std::string texto;
    std::vector<PeticionHerramienta> peticiones;
};

}  // namespace brinvel
