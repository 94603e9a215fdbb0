// One live session, the same record on both sides, and its voice part.
#pragma once

#include "asincronia/cola.hpp"
#include "asincronia/tarea.hpp"
#include "asincronia/una_vez.hpp"
#include "estado/accesos.hpp"
#include "estado/registros.hpp"
#include "proto/mensaje.hpp"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brinvel {

namespace nodo {
class Conexion;
}

// The voice part of a session. Dropping it aborts its two tasks first, then
// releases the on/off sender, which ends the "voz" thread.
struct Voz {
    EmisorCola<bool> microfono;       // true opens the microphone, false closes it
    std::vector<TareaPropia> tareas;  // sending and receiving voice, in that order
    std::shared_ptr<std::atomic<bool>> abierto = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<uint32_t>> nivel_bocinas = std::make_shared<std::atomic<uint32_t>>(0);
    std::shared_ptr<std::atomic<uint32_t>> nivel_microfono = std::make_shared<std::atomic<uint32_t>>(0);

    Voz() = default;
    Voz(Voz&&) noexcept = default;
    Voz& operator=(Voz&& o) noexcept {
        tareas.clear();  // abort before the sender goes
        microfono = std::move(o.microfono);
        tareas = std::move(o.tareas);
        abierto = std::move(o.abierto);
        nivel_bocinas = std::move(o.nivel_bocinas);
        nivel_microfono = std::move(o.nivel_microfono);
        return *this;
    }
    ~Voz() { tareas.clear(); }
};

// The answer to one remote command: its output (or refusal) and exit code.
struct ResultadoComando {
    std::string texto;
    std::optional<int32_t> codigo;
};

// Remote commands waiting for their answer, by request number. Its lock is
// only ever taken while Estado is held, never the reverse.
struct ComandosPendientes {
    std::mutex cerrojo;
    std::map<uint32_t, EmisorUnico<ResultadoComando>> mapa;
};

struct Sesion {
    Voz voz;
    std::shared_ptr<nodo::Conexion> conexion;
    std::string nombre;         // the peer's name
    std::string ruta;           // route text, kept current by the route watch
    std::string motivo_relevo;  // why the route is not direct; empty when nothing to say
    std::string sistema;        // the helped computer's system name (technician side)
    Instante inicio;
    EmisorCola<Mensaje> salida;
    std::shared_ptr<ComandosPendientes> comandos_pendientes = std::make_shared<ComandosPendientes>();
    Permisos permisos;
    bool recordado = false;
    std::optional<InformeRed> informe_remoto;
};

}  // namespace brinvel
