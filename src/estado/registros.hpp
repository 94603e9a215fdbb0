// Small records kept in Estado that belong to no file of their own.
#pragma once

#include "asincronia/una_vez.hpp"
#include "estado/accesos.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace brinvel {

using Instante = std::chrono::steady_clock::time_point;

// A transient notice, shown for a few seconds; green on success, amber otherwise.
struct Aviso {
    std::string texto;
    Instante creado;
    bool exito = false;
};

// One chat line; `hora` is "HH:MM".
struct MensajeChat {
    std::string texto;
    std::string hora;
    bool propio = false;
    bool operator==(const MensajeChat&) const = default;
};

// Wrong session keys of one identity.
struct Intentos {
    std::optional<Instante> bloqueado_hasta;
    std::optional<Instante> ultimo_fallo;
    uint32_t fallos = 0;
    uint32_t nivel = 0;
};

// One file being sent or received; written only by its own transfer task.
struct Transferencia {
    uint64_t id = 0;  // how its task finds it again after others were cleared
    std::string nombre;
    std::optional<std::filesystem::path> ruta;
    std::optional<std::string> error;
    uint64_t tamano = 0;
    uint64_t hecho = 0;
    bool recibido = false;
    bool terminado = false;
};

// The technician's connection phase.
struct FaseConexion {
    struct Inactiva {
        bool operator==(const Inactiva&) const = default;
    };
    // A connect task runs; `texto` is what the connecting window shows.
    struct Conectando {
        std::string texto;
        bool operator==(const Conectando&) const = default;
    };
    struct Conectada {
        bool operator==(const Conectada&) const = default;
    };
    struct Terminada {
        bool operator==(const Terminada&) const = default;
    };

    std::variant<Inactiva, Conectando, Conectada, Terminada> valor;

    FaseConexion() = default;
    template <class T>
    FaseConexion(T v) : valor(std::move(v)) {}

    template <class T>
    bool es() const {
        return std::holds_alternative<T>(valor);
    }
    // The status text while connecting, else nothing.
    const std::string* texto() const {
        const auto* c = std::get_if<Conectando>(&valor);
        return c ? &c->texto : nullptr;
    }
    bool operator==(const FaseConexion&) const = default;
};

// The person's answer: the permissions granted, or nothing (refused).
using RespuestaSolicitud = std::optional<Permisos>;

// A connection request waiting for the person (helped computer).
struct Solicitud {
    // Present while waiting; the screen takes it to answer.
    std::optional<EmisorUnico<RespuestaSolicitud>> respuesta;
    std::string tecnico;  // at most 60 characters
    std::string codigo;   // the technician computer's code in groups of three
    Instante creada;
    std::array<uint8_t, 32> llave{};
    // Set when the person's answer was sent; a request without a sender (the
    // demo one) never is, and keeps waiting.
    bool respondida = false;
};

}  // namespace brinvel
