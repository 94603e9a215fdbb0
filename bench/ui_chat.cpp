// A frame of the helped computer's session bar while a peer floods the chat
// with long lines (a full chat, 50 more before each frame), beside the same
// bar with the chat empty. The chat test checks the rows each frame measures
// and lays out; this is what they cost.
#include "dobles/contexto_falso.hpp"
#include "apoyo/entorno.hpp"
#include "dobles/ui_ventana_falsa.hpp"
#include "estado/estado.hpp"
#include "ui/app.hpp"
#include "ui/fuentes.hpp"
#include "ui/tema.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <memory>
#include <string>

namespace {

using namespace brinvel;

constexpr size_t POR_CUADRO = 50;

// A received line of 3,990 characters, as a flooding peer sends them.
std::string linea_larga(size_t i) {
    std::string marca = " fin" + std::to_string(i);
    std::string s;
    while (s.size() + marca.size() < 3990) s += "palabra ";
    s.resize(3990 - marca.size(), 'x');
    return s + marca;
}

struct Barra {
    Barra() {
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
        ventana.reportado.tamano_interior = ImVec2(360, 460);
        modificar(app->compartido, [&, em = std::move(emisor)](Estado& e) mutable {
            Sesion s;
            s.nombre = "Ana";
            s.inicio = std::chrono::steady_clock::now();
            s.salida = std::move(em);
            e.sesion_entrante = std::move(s);
        });
    }
    ~Barra() {
        app.reset();
        ImGui::DestroyContext();
    }
    void cuadro() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ventana.reportado.tamano_interior;
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        app->update();
        ImGui::Render();
    }
    prueba::EntornoAislado entorno;
    prueba::VentanaFalsa ventana;
    std::shared_ptr<prueba::ContextoFalso> ui = std::make_shared<prueba::ContextoFalso>();
    std::unique_ptr<App> app;
    ReceptorCola<Mensaje> salida;
};

void BM_CuadroChat(benchmark::State& estado) {
    Barra b;
    const bool inundado = estado.range(0) != 0;
    size_t enviadas = 0;
    if (inundado)
        for (; enviadas < MAXIMO_LINEAS_CHAT; ++enviadas) agregar_mensaje_chat(b.app->compartido, linea_larga(enviadas));
    for (int i = 0; i < 3; ++i) b.cuadro();  // fonts baked, sizes settled
    for (auto _ : estado) {
        if (inundado)
            for (size_t k = 0; k < POR_CUADRO; ++k, ++enviadas)
                agregar_mensaje_chat(b.app->compartido, linea_larga(enviadas));
        b.cuadro();
    }
}
// 0: the anchor, the chat empty; 1: the flood.
BENCHMARK(BM_CuadroChat)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
