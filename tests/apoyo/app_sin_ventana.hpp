// The whole application drawn headless: its own toolkit context, fonts and
// text styles over a fake window and a fake drawing context, in an isolated
// home; frames as the window's loop runs them, without a renderer.
#pragma once

#include "apoyo/entorno.hpp"
#include "dobles/contexto_falso.hpp"
#include "dobles/ui_ventana_falsa.hpp"
#include "ui/app.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/tema.hpp"

#include <imgui.h>

#include <chrono>
#include <memory>
#include <optional>

namespace prueba {

struct AppSinVentana {
    AppSinVentana() {
        using namespace brinvel;
        ImGui::CreateContext();
        app = std::make_unique<App>(nullptr, Compartido(estado_inicial(std::chrono::steady_clock::now()), ui), &ventana);
        app->fuentes = std::make_unique<Fuentes>(*ImGui::GetIO().Fonts, std::nullopt);
        app->fuentes->preparar();
        estilos_texto(ImGui::GetStyle());
        // The atlas a renderer would upload: frames need it built.
        unsigned char* px;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    ~AppSinVentana() {
        app.reset();
        ImGui::DestroyContext();
    }
    AppSinVentana(const AppSinVentana&) = delete;
    AppSinVentana& operator=(const AppSinVentana&) = delete;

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
