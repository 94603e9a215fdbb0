// Entries of the technician's terminal-and-assistant transcript.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace brinvel {

// Where a step stands; stored as one byte.
enum class EstadoPaso : uint8_t {
    EsperaAprobacion = 0,  // waits for the technician's decision (assistant steps only)
    Corriendo = 1,
    Terminado = 2,
    Rechazado = 3,
    Detenido = 4,
};

struct EntradaConsola {
    // The technician's message as shown.
    struct Pregunta {
        std::string texto;
        bool operator==(const Pregunta&) const = default;
    };
    // The assistant's answer, trimmed.
    struct Respuesta {
        std::string texto;
        bool operator==(const Respuesta&) const = default;
    };
    // A notice: a provider error, the step cap, a stop.
    struct Nota {
        std::string texto;
        bool operator==(const Nota&) const = default;
    };
    // One command or screenshot step.
    struct Paso {
        std::string comando;                 // empty for a screenshot request
        std::string motivo;                  // empty for a hand-typed command
        std::string salida;                  // empty until the step ends
        std::optional<std::string> editado;  // the command as edited before approval
        std::optional<int32_t> codigo;       // exit code, when the command ran to its end
        uint64_t id = 0;
        bool de_ia = false;
        bool es_captura = false;
        EstadoPaso estado = EstadoPaso::EsperaAprobacion;
        bool operator==(const Paso&) const = default;
    };

    std::variant<Pregunta, Respuesta, Nota, Paso> valor;
    bool operator==(const EntradaConsola&) const = default;
};

}  // namespace brinvel
