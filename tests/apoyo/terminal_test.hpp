// The fixture of the terminal-and-assistant panel tests: the panel's records
// on a fake window and context, a scripted provider, and the helpers that
// drive a frame and read it back. Included by the panel's tests and by the
// frame driver's tests of it.
#pragma once

#include "apoyo/entorno.hpp"
#include "apoyo/esperar.hpp"
#include "apoyo/fuentes_prueba.hpp"
#include "apoyo/textos_dibujados.hpp"
#include "asistente/llave_ia.hpp"
#include "asistente/proveedor.hpp"
#include "captura/transformar.hpp"
#include "consola/barra_entrada.hpp"
#include "consola/captura_ia.hpp"
#include "consola/comandos.hpp"
#include "consola/panel_terminal.hpp"
#include "consola/servicios_asistente.hpp"
#include "consola/transcripcion.hpp"
#include "dobles/asistido_falso.hpp"
#include "dobles/cargador_falso.hpp"
#include "dobles/contexto_falso.hpp"
#include "dobles/guion_ia.hpp"
#include "dobles/proveedor_falso.hpp"
#include "dobles/ui_ventana_falsa.hpp"
#include "estado/conversacion.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/tema.hpp"
#include "terminal/shell.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sodium.h>

#include <atomic>
#include <set>

namespace brinvel {
namespace {

using namespace std::chrono_literals;
using Paso = EntradaConsola::Paso;
using prueba::dice;
using prueba::orden;
using json = nlohmann::json;

constexpr int TECLA_ENTER = 13;

// What reached a step's receiver: a sent decision (a text approves) or the
// sender dropped.
struct Escucha {
    std::mutex m;
    bool llego = false;
    std::optional<std::optional<std::string>> valor;
    std::optional<std::optional<std::string>> leer() {
        std::lock_guard l(m);
        return valor;
    }
    bool termino() {
        std::lock_guard l(m);
        return llego;
    }
};

boost::asio::awaitable<void> escuchar(ReceptorUnico<std::optional<std::string>> rx, std::shared_ptr<Escucha> d) {
    auto v = co_await rx.recibir();
    std::lock_guard l(d->m);
    d->llego = true;
    d->valor = std::move(v);
}

// The texts of the last frame drawn.
struct TextosDelCuadro {
    std::vector<prueba::TextoDibujado> buscar(std::string_view s) const { return prueba::buscar_textos(s); }
    std::optional<prueba::TextoDibujado> primero(std::string_view s) const { return prueba::buscar_texto(s); }
    bool hay(std::string_view s) const { return prueba::hay_texto(s); }
};

[[maybe_unused]] ResultadoComando res(std::string t, std::optional<int32_t> c) { return {std::move(t), c}; }

// What the panel is drawn with besides the window's services: the shared
// state and the frame driver's records. The fixture's own, or an App's.
struct MesaPanel {
    Compartido compartido;
    Ajustes& ajustes;
    MemoriaConsola& consola;
    MemoriaAsistente& asistente;
    bool& abierto;
};

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[ImGuiKey_Enter] = TECLA_ENTER;
        io.IniFilename = nullptr;
        mesa = std::make_unique<MesaPanel>(MesaPanel{Compartido(estado_inicial(std::chrono::steady_clock::now()), ui),
                                                     ajustes, consola_panel, asistente, abierto});
        ui->compartido = &mesa->compartido;
        fuentes = prueba::fuentes_de_prueba();
        servicios.pedir_ia = [g = guion](Conversacion& c) { return prueba::responder(g, c); };
        servicios.pedir_comando = [](Compartido c, std::string comando, std::optional<uint64_t> corrida) {
            return pedir_comando(std::move(c), std::move(comando), corrida, 20s);
        };
        servicios.captura = [](const Compartido& c) { return captura_para_ia(c); };
    }
    void TearDown() override {
        // Stop what still runs before the state and the context go.
        con_estado(mesa->compartido, [](Estado& e) { reiniciar_consola(e); });
        rt.detener();
        mesa.reset();
        soltar();
        consola_panel = {};
        fuentes.reset();
        ImGui::DestroyContext();
    }
    // What a derived fixture drops before the toolkit's context goes.
    virtual void soltar() {}

    // What the frame driver hands the panel.
    EntornoUi entorno_ui() {
        return EntornoUi{.compartido = mesa->compartido,
                         .runtime = &rt,
                         .ajustes = &mesa->ajustes,
                         .comandos = &ventana,
                         .texturas = &cargador,
                         .fuentes = fuentes.get(),
                         .logo = {},
                         .logos_ia = {}};
    }

    // One frame of the panel alone in a 420-point-wide window.
    void cuadro(std::optional<ImVec2> raton = std::nullopt, bool abajo = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(420, alto_ventana);
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = raton.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
        io.MouseDown[0] = abajo;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(420, alto_ventana));
        ImGui::Begin("prueba", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        panel_terminal(entorno_ui(), mesa->consola, mesa->asistente, servicios, equipo, unix, control, mesa->abierto);
        ImGui::End();
        ImGui::Render();
    }
    void cuadros(int n) {
        for (int i = 0; i < n; ++i) cuadro();
    }
    TextosDelCuadro pantalla() { return {}; }

    void clic(ImVec2 p) {
        cuadro(p, false);
        cuadro(p, true);
        cuadro(p, false);
        cuadro();
    }
    // Clicks the `n`-th place `rotulo` is drawn; false when it is not.
    bool clic_en(std::string_view rotulo, size_t n = 0) {
        cuadro();
        auto v = pantalla().buscar(rotulo);
        if (v.size() <= n) return false;
        clic(v[n].caja.GetCenter());
        return true;
    }
    // The pointer rests on `rotulo` for a frame; the hover texts drawn then.
    TextosDelCuadro encima_de(std::string_view rotulo) {
        cuadro();
        auto t = pantalla().primero(rotulo);
        EXPECT_TRUE(t) << rotulo;
        if (!t) return pantalla();
        cuadro(t->caja.GetCenter());
        cuadro(t->caja.GetCenter());
        return pantalla();
    }
    // Puts the focus in the send field by clicking its hint.
    void enfocar_campo() {
        ASSERT_TRUE(clic_en(mesa->consola.modo_ia ? "Pregunte o pida algo a la IA" : "Comando para el equipo"));
    }
    void escribir(std::string_view s) {
        ImGui::GetIO().AddInputCharactersUTF8(std::string(s).c_str());
        cuadro();
    }
    void enter() {
        ImGui::GetIO().KeysDown[TECLA_ENTER] = true;
        cuadro();
        ImGui::GetIO().KeysDown[TECLA_ENTER] = false;
        cuadro();
    }
    void enviar(std::string_view s) {
        enfocar_campo();
        escribir(s);
        enter();
    }

    std::vector<EntradaConsola> consola() {
        return con_estado(mesa->compartido, [](Estado& e) { return e.asistente.consola; });
    }
    std::optional<Paso> paso(uint64_t id) {
        return con_estado(mesa->compartido, [&](Estado& e) -> std::optional<Paso> {
            for (auto& en : e.asistente.consola)
                if (auto* p = std::get_if<Paso>(&en.valor); p && p->id == id) return *p;
            return std::nullopt;
        });
    }
    bool cuando(const std::function<bool(Estado&)>& f) {
        return prueba::esperar([&] { return con_estado(mesa->compartido, [&](Estado& e) { return f(e); }); });
    }
    bool fin_de_corrida() {
        return cuando([](Estado& e) {
            return !e.asistente.ia_pensando &&
                   (!e.asistente.tarea_asistente || e.asistente.tarea_asistente->terminada());
        });
    }
    void con_llave(Proveedor p = Proveedor::Claude) {
        mesa->asistente.llave_ia = "sk-ant-prueba-123456";
        mesa->ajustes.ia.proveedor = p;
        mesa->consola.modo_ia = true;
    }
    // The remote picture as the viewer holds it.
    void poner_imagen(uint32_t w, uint32_t h) {
        ImagenRgba pic(w, h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                uint8_t* p = pic.pixel(x, y);
                p[0] = static_cast<uint8_t>(x / 5), p[1] = static_cast<uint8_t>(y / 3), p[2] = 120, p[3] = 255;
            }
        auto lienzo = con_estado(mesa->compartido, [](Estado& e) { return e.vista.imagen_remota; });
        std::lock_guard l(lienzo->cerrojo);
        lienzo->imagen = std::move(pic);
    }
    // A step as the agent loop leaves it, with a listener on its sender
    // when it waits.
    std::shared_ptr<Escucha> agregar_paso(Paso p) {
        std::shared_ptr<Escucha> d;
        modificar(mesa->compartido, [&](Estado& e) {
            if (p.estado == EstadoPaso::EsperaAprobacion) {
                auto [tx, rx] = una_vez<std::optional<std::string>>();
                e.asistente.aprobaciones_pendientes.emplace(p.id, std::move(tx));
                d = std::make_shared<Escucha>();
                lanzar(rt.ejecutor(), escuchar(std::move(rx), d));
            }
            e.asistente.consola.push_back({std::move(p)});
        });
        return d;
    }
    static Paso propuesto(uint64_t id, std::string comando, EstadoPaso estado = EstadoPaso::EsperaAprobacion) {
        Paso p;
        p.id = id;
        p.comando = std::move(comando);
        p.motivo = "Ver algo.";
        p.de_ia = true;
        p.estado = estado;
        return p;
    }
    bool pendiente(uint64_t id) {
        return con_estado(mesa->compartido,
                          [&](Estado& e) { return e.asistente.aprobaciones_pendientes.contains(id); });
    }
    std::set<ImU32> colores() const {
        std::set<ImU32> s;
        ImDrawData* d = ImGui::GetDrawData();
        for (int i = 0; i < d->CmdListsCount; ++i)
            for (const ImDrawVert& v : d->CmdLists[i]->VtxBuffer) s.insert(v.col);
        return s;
    }
    ImGuiWindow* ventana_transcripcion() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).starts_with("prueba/terminal_")) return w;
        return nullptr;
    }

    prueba::EntornoAislado entorno;
    Runtime rt{2};
    prueba::VentanaFalsa ventana;
    std::shared_ptr<prueba::ContextoFalso> ui = std::make_shared<prueba::ContextoFalso>();
    CargadorFalso cargador;
    std::unique_ptr<Fuentes> fuentes;
    Ajustes ajustes;
    MemoriaConsola consola_panel;
    MemoriaAsistente asistente;
    bool abierto = true;
    std::unique_ptr<MesaPanel> mesa;
    std::shared_ptr<prueba::Guion> guion = std::make_shared<prueba::Guion>();
    ServiciosAsistente servicios;
    std::string equipo = "EQUIPO-AYUDADO";
    bool unix = true;
    bool control = true;
    float alto_ventana = 800;
};

}  // namespace
}  // namespace brinvel
