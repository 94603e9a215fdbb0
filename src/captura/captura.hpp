// The capture loop of the helped computer: about every 50 ms one display is
// photographed and the changed tiles go out as one update on a queue that
// holds a single update.
#pragma once

#include "asincronia/cola.hpp"
#include "captura/capturador.hpp"
#include "captura/cuadro.hpp"

#include <cstdint>

namespace brinvel {

// What the capture thread receives: the session's cells and the queue.
struct ParametrosCaptura {
    CeldasCaptura celdas;
    EmisorCola<CuadroPantalla> cuadros;  // capacity 1
    uint32_t textura_maxima = 0;
};

// The body of the thread "captura": returns when `detener` is seen set at a
// cycle boundary or the queue is closed.
void bucle_captura(ParametrosCaptura p, ServicioPantallas& pantallas, Reloj& reloj);

}  // namespace brinvel
