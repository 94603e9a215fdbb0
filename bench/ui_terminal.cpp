// One headless frame of the terminal-and-assistant panel (the copy under the
// Estado lock, layout and draw lists; no GPU) over a long transcript, and
// the copy alone.
#include "consola/panel_terminal.hpp"
#include "dobles/contexto_falso.hpp"
#include "dobles/ui_ventana_falsa.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/tema.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

using namespace brinvel;

namespace {

// 400 lines of 61 characters plus LF: 24,576 bytes with the last line padded.
std::string salida_larga(uint64_t id) {
    std::string s;
    for (int i = 0; i < 400; ++i) {
        std::string l = "sda" + std::to_string(id) + " ├─ linea " + std::to_string(i) + " ";
        l.resize(59, 'x');
        s += l + "\n";
    }
    s.resize(24576, 'y');
    return s;
}

// `n` entries: steps, questions and answers in turn.
std::vector<EntradaConsola> transcripcion(size_t n) {
    std::vector<EntradaConsola> v;
    const std::string respuesta(2048, 'a');
    uint64_t id = 0;
    for (size_t i = 0; v.size() < n; ++i) {
        v.push_back({EntradaConsola::Pregunta{"¿Qué pasa con el disco " + std::to_string(i) + "?"}});
        if (v.size() == n) break;
        std::string r = respuesta;
        for (size_t k = 60; k < r.size(); k += 61) r[k] = ' ';
        v.push_back({EntradaConsola::Respuesta{r}});
        if (v.size() == n) break;
        EntradaConsola::Paso p;
        p.id = ++id;
        p.comando = "lsblk -o NAME,SIZE,MOUNTPOINT";
        p.motivo = "Ver los discos.";
        p.salida = salida_larga(id);
        p.codigo = 0;
        p.de_ia = true;
        p.estado = EstadoPaso::Terminado;
        v.push_back({std::move(p)});
    }
    return v;
}

class Marco {
public:
    explicit Marco(size_t entradas) {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        fuentes = std::make_unique<Fuentes>(*io.Fonts, std::nullopt);
        fuentes->preparar();
        estilos_texto(ImGui::GetStyle());
        unsigned char* px;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        asistente.llave_ia = "sk-ant-bench";
        consola.modo_ia = true;
        consola.salidas_completas = {1, 2};
        modificar(compartido, [&](Estado& e) { e.asistente.consola = transcripcion(entradas); });
        for (int i = 0; i < 3; ++i) cuadro();
    }
    ~Marco() {
        fuentes.reset();
        ImGui::DestroyContext();
    }
    void cuadro() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 900);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(860, 0));
        ImGui::SetNextWindowSize(ImVec2(420, 900));
        ImGui::Begin("terminal", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        const EntornoUi entorno{.compartido = compartido,
                                .ajustes = &ajustes,
                                .comandos = &ventana,
                                .fuentes = fuentes.get(),
                                .logo = {},
                                .logos_ia = {}};
        panel_terminal(entorno, consola, asistente, servicios, "EQUIPO", true, true, abierto);
        ImGui::End();
        ImGui::Render();
    }

    prueba::VentanaFalsa ventana;
    std::shared_ptr<prueba::ContextoFalso> ui = std::make_shared<prueba::ContextoFalso>();
    Compartido compartido{estado_inicial(std::chrono::steady_clock::now()), ui};
    std::unique_ptr<Fuentes> fuentes;
    Ajustes ajustes;
    MemoriaConsola consola;
    MemoriaAsistente asistente;
    bool abierto = true;
    ServiciosAsistente servicios;
};

void BM_CuadroPanel(benchmark::State& s) {
    Marco m(static_cast<size_t>(s.range(0)));
    for (auto _ : s) m.cuadro();
}
BENCHMARK(BM_CuadroPanel)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// What the frame holds the Estado lock for.
void BM_CopiaBajoCerrojo(benchmark::State& s) {
    Compartido c(estado_inicial(std::chrono::steady_clock::now()), nullptr);
    modificar(c, [&](Estado& e) { e.asistente.consola = transcripcion(static_cast<size_t>(s.range(0))); });
    for (auto _ : s) {
        auto g = bloquear_estado(c);
        std::vector<EntradaConsola> copia = g->asistente.consola;
        benchmark::DoNotOptimize(copia.data());
    }
}
BENCHMARK(BM_CopiaBajoCerrojo)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
