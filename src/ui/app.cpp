#include "ui/app.hpp"

#include "main/arranque.hpp"

#include <imgui.h>

namespace brinvel {

std::unique_ptr<App> App::crear(ContextoCreacion& contexto, Runtime& runtime) {
    return std::unique_ptr<App>(new App(runtime, contexto.ui));
}

void App::update() {
    VENTANA_DIBUJADA.store(true, std::memory_order_relaxed);
    ui->pedir_repintado_tras(std::chrono::milliseconds(500));
}

void App::on_exit() {}

}  // namespace brinvel
