// What every task of the network road carries besides Compartido: the
// runtime (for blocking work), the session services, the waits and the clock.
#pragma once

#include "estado/registros.hpp"
#include "red/servicios.hpp"
#include "red/tiempos.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace brinvel {

class Runtime;

struct EntornoRed {
    Runtime* runtime = nullptr;
    ServiciosSesion servicios;
    TiemposRed tiempos;
    // The monotonic clock the lockout reads; tests move it by hand.
    std::function<Instante()> reloj = [] { return std::chrono::steady_clock::now(); };

    Instante ahora() const { return reloj(); }
};

using EntornoCompartido = std::shared_ptr<const EntornoRed>;

}  // namespace brinvel
