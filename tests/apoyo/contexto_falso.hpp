// A window context for tests: counts repaint requests, can run a hook on each
// (to snapshot Estado as the screen would see it), and reports a settable
// largest texture side.
#pragma once

#include "estado/contexto_ui.hpp"
#include "estado/estado.hpp"

#include <atomic>
#include <chrono>
#include <functional>

namespace prueba {

class ContextoFalso : public brinvel::ContextoUi {
public:
    void pedir_repintado() override {
        // Locking here aborts when a caller still holds Estado: repaints must
        // come after the lock is released.
        if (compartido) brinvel::con_estado(*compartido, [](brinvel::Estado&) {});
        ++repintados;
        if (al_repintar) al_repintar();
    }
    void pedir_repintado_tras(std::chrono::milliseconds) override { ++repintados_tras; }
    int lado_maximo_textura() const override { return lado_maximo; }

    std::atomic<int> repintados{0};
    std::atomic<int> repintados_tras{0};
    int lado_maximo = 4096;
    // Set before the context is shared with other threads.
    const brinvel::Compartido* compartido = nullptr;
    std::function<void()> al_repintar;
};

}  // namespace prueba
