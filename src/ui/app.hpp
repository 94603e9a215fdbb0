// The application object: built once when the window has opened, drawn every
// frame, told when the window closes.
#pragma once

#include "asincronia/runtime.hpp"
#include "ui/concha.hpp"

#include <memory>

namespace brinvel {

class App final : public AplicacionVentana {
public:
    // App::new
    static std::unique_ptr<App> crear(ContextoCreacion& contexto, Runtime& runtime);

    void update() override;
    void on_exit() override;

    Runtime& runtime;
    std::shared_ptr<ContextoUi> ui;

private:
    App(Runtime& r, std::shared_ptr<ContextoUi> u) : runtime(r), ui(std::move(u)) {}
};

}  // namespace brinvel
