// The capture loop of the helped computer: about every 50 ms one display is
// photographed and the changed tiles go out as one update on a queue that
// holds a single update.
#pragma once

#include "asincronia/cola.hpp"
#include "captura/capturador.hpp"
#include "captura/cuadro.hpp"

#include <atomic>
#include <cstdint>
#include <memory>

namespace brinvel {

// What the capture thread receives. The three cells belong to the session,
// which writes them while the thread reads them once per cycle.
struct ParametrosCaptura {
    std::shared_ptr<std::atomic<bool>> detener;
    std::shared_ptr<std::atomic<size_t>> indice_pantalla;
    std::shared_ptr<std::atomic<uint32_t>> ancho_maximo;  // 0: no limit
    EmisorCola<CuadroPantalla> cuadros;                   // capacity 1
    uint32_t textura_maxima = 0;
};

// The body of the thread "captura": returns when `detener` is seen set at a
// cycle boundary or the queue is closed.
void bucle_captura(ParametrosCaptura p, ServicioPantallas& pantallas, Reloj& reloj);
void bucle_captura(ParametrosCaptura p);

}  // namespace brinvel
