// The chat drawn headless through the program's own frames: its window
// record over a fake window, a session open on the helped computer's bar or
// the technician's side panel, and the long lines a flooding peer sends.
#pragma once

#include "apoyo/entorno.hpp"
#include "dobles/contexto_falso.hpp"
#include "dobles/ui_ventana_falsa.hpp"
#include "ui/app.hpp"
#include "ui/fuentes.hpp"
#include "ui/tema.hpp"

#include <imgui.h>

#include <cfloat>
#include <chrono>
#include <memory>
#include <string>

namespace prueba {

// A received line of 3,990 characters, as a flooding peer sends them, that
// ends with its own mark.
inline std::string linea_larga(size_t i) {
    std::string marca = " fin" + std::to_string(i);
    std::string s;
    while (s.size() + marca.size() < 3990) s += "palabra ";
    s.resize(3990 - marca.size(), 'x');
    return s + marca;
}

// Where the chat is shown: the helped computer's compact bar, the
// technician's side panel.
enum class LugarChat { BarraEquipo, PanelTecnico };

struct ChatSinVentana {
    explicit ChatSinVentana(LugarChat lugar) {
        using namespace brinvel;
        ImGui::CreateContext();
        app = std::make_unique<App>(nullptr, Compartido(estado_inicial(std::chrono::steady_clock::now()), ui), &ventana);
        app->fuentes = std::make_unique<Fuentes>(*ImGui::GetIO().Fonts, std::nullopt);
        app->fuentes->preparar();
        estilos_texto(ImGui::GetStyle());
        unsigned char* px;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        auto [emisor, receptor] = cola<Mensaje>();
        salida = std::move(receptor);
        const bool tecnico = lugar == LugarChat::PanelTecnico;
        ventana.reportado.tamano_interior = tecnico ? ImVec2(1280, 800) : ImVec2(360, 460);
        modificar(app->compartido, [&, em = std::move(emisor)](Estado& e) mutable {
            Sesion s;
            s.nombre = "Ana";
            s.inicio = std::chrono::steady_clock::now();
            s.salida = std::move(em);
            if (tecnico) {
                e.sesion_saliente = std::move(s);
                e.fase = FaseConexion::Conectada{};
            } else {
                e.sesion_entrante = std::move(s);
            }
        });
        app->ventanas.chat = tecnico;
    }
    ~ChatSinVentana() {
        app.reset();
        ImGui::DestroyContext();
    }
    ChatSinVentana(const ChatSinVentana&) = delete;
    ChatSinVentana& operator=(const ChatSinVentana&) = delete;

    // One frame.
    void cuadro() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ventana.reportado.tamano_interior;
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        ImGui::NewFrame();
        app->update();
        ImGui::Render();
    }

    EntornoAislado entorno;
    VentanaFalsa ventana;
    std::shared_ptr<ContextoFalso> ui = std::make_shared<ContextoFalso>();
    std::unique_ptr<brinvel::App> app;
    brinvel::ReceptorCola<brinvel::Mensaje> salida;
};

}  // namespace prueba
