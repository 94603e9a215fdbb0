// The application object for tests, in an isolated home over a fake window
// and a fake drawing context: bare (screens and frame rules tested alone take
// its environment and its memories), or drawn headless with its own toolkit
// context, fonts and text styles, frames as the window's loop runs them.
#pragma once

#include "apoyo/entorno.hpp"
#include "apoyo/fuentes_prueba.hpp"
#include "dobles/contexto_falso.hpp"
#include "dobles/ui_ventana_falsa.hpp"
#include "ui/app.hpp"

#include <imgui.h>

#include <chrono>
#include <memory>
#include <optional>

namespace prueba {

// Without a toolkit context or runtime: real settings and access files.
struct AppSola {
    // What the screens may reach, over the application's fields.
    brinvel::EntornoUi entorno_ui() { return app.entorno(); }

    EntornoAislado entorno;
    VentanaFalsa ventana;
    std::shared_ptr<ContextoFalso> ui = std::make_shared<ContextoFalso>();
    brinvel::App app{nullptr, brinvel::Compartido(brinvel::estado_inicial(std::chrono::steady_clock::now()), ui),
                     &ventana};
};

// Drawn headless: frames as the window's loop runs them, without a renderer.
struct AppSinVentana {
    AppSinVentana() {
        using namespace brinvel;
        ImGui::CreateContext();
        app =
            std::make_unique<App>(nullptr, Compartido(estado_inicial(std::chrono::steady_clock::now()), ui), &ventana);
        app->fuentes = fuentes_de_prueba();
    }
    ~AppSinVentana() {
        app.reset();
        ImGui::DestroyContext();
    }
    AppSinVentana(const AppSinVentana&) = delete;
    AppSinVentana& operator=(const AppSinVentana&) = delete;

    // What the screens may reach, over the application's fields.
    brinvel::EntornoUi entorno_ui() { return app->entorno(); }

    // One frame at the window's current size, `paso` seconds after the last;
    // the pointer stays where the caller left it.
    void cuadro(float paso = 1.0f / 60.0f) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ventana.reportado.tamano_interior;
        io.DeltaTime = paso;
        ImGui::NewFrame();
        app->update();
        ImGui::Render();
    }

    EntornoAislado entorno;
    VentanaFalsa ventana;
    std::shared_ptr<ContextoFalso> ui = std::make_shared<ContextoFalso>();
    std::unique_ptr<brinvel::App> app;
};

}  // namespace prueba
