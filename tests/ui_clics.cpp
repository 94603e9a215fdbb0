// Every button and field of the screens, clicked as a person clicks: the
// pointer rests on the control, the button stays down 1, 3 or 8 frames at
// the frame loop's pacing, then comes up. Each row checks the effect its
// control has (a state change or a message sent to the other computer).
#include "ui/actualizar.hpp"
#include "ui/barra_tecnico.hpp"

#include "apoyo/contexto_falso.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/persona.hpp"
#include "apoyo/textos_dibujados.hpp"
#include "directorio/codigos.hpp"
#include "dobles/nodo_falso.hpp"
#include "dobles/ui_ventana_falsa.hpp"
#include "estado/ajustes.hpp"
#include "estado/llaves.hpp"
#include "estado/tiempo.hpp"
#include "nodo_apoyo.hpp"
#include "ui/dibujo.hpp"
#include "ui/tema.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

namespace brinvel {
namespace {

using namespace std::chrono_literals;

constexpr int SOSTENIDOS[] = {1, 3, 8};

// A computer of the history, with its own key.
Conexion conexion_de_muestra(uint8_t n, std::string equipo, std::string alias = {}) {
    std::array<uint8_t, 32> semilla;
    semilla.fill(n);
    auto llave = LlaveSecreta(semilla).publica();
    Conexion c;
    c.id = direccion_de_llave(llave);
    c.codigo = agrupar_codigo(codigo_de_llave(llave, 0));
    c.equipo = std::move(equipo);
    c.alias = std::move(alias);
    c.ultima = ahora_unix() - 3600;
    c.primera = c.ultima - 86400;
    c.veces = 2;
    return c;
}

struct Mesa;

struct Fila {
    const char* control;
    std::function<void(Mesa&)> preparar;
    std::function<void(Mesa&, int sostener)> accion;
    std::function<void(Mesa&)> efecto;  // the control's effect, with EXPECTs
};

struct Mesa {
    Mesa() {
        ImGui::CreateContext();
        app = std::make_unique<App>(nullptr, Compartido(estado_inicial(std::chrono::steady_clock::now()), ui),
                                    &ventana);
        app->fuentes = std::make_unique<Fuentes>(*ImGui::GetIO().Fonts, std::nullopt);
        app->fuentes->preparar();
        estilos_texto(ImGui::GetStyle());
        unsigned char* px;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        ventana.reportado.tamano_interior = ImVec2(880, 500);
        ventana.reportado.tamano_monitor = ImVec2(1440, 900);
        persona = std::make_unique<prueba::Persona>(*app, ventana);
    }
    ~Mesa() {
        persona.reset();
        modificar(app->compartido, [](Estado& e) {
            e.sesion_saliente.reset();
            e.sesion_entrante.reset();
        });
        app.reset();
        ImGui::DestroyContext();
    }

    // A technician's session to CAJA-01 over the fake network, its messages
    // kept in `salida`.
    void sesion_tecnico() {
        rt = std::make_unique<Runtime>(1);
        red = nodo::RedFalsa::crear(rt->ejecutor());
        yo = red->nodo(nodo::prueba::secreto_nuevo(), {nodo::prueba::ALPN});
        otro = red->nodo(nodo::prueba::secreto_nuevo(), {nodo::prueba::ALPN});
        auto par = nodo::prueba::correr(rt->ejecutor(), nodo::prueba::conectar(*yo, *otro));
        ASSERT_TRUE(par.a);
        auto [emisor, receptor] = cola<Mensaje>();
        auto [mic, mic_r] = cola<bool>();
        salida.emplace(std::move(receptor));
        microfono.emplace(std::move(mic_r));
        ventana.reportado.tamano_interior = ImVec2(1280, 800);
        modificar(app->compartido, [&, em = std::move(emisor), m = std::move(mic)](Estado& e) mutable {
            Sesion s;
            s.conexion = par.a;
            s.nombre = "CAJA-01";
            s.inicio = std::chrono::steady_clock::now();
            s.salida = std::move(em);
            s.voz.microfono = std::move(m);
            s.permisos = Permisos{true, true, true};
            e.sesion_saliente = std::move(s);
            e.fase = FaseConexion::Conectada{};
            e.pantallas_remotas = {Pantalla{"Display 1", 1920, 1080, true}, Pantalla{"Display 2", 1280, 1024, false}};
        });
        persona->cuadros(3);
    }
    std::vector<Mensaje> mensajes() {
        std::vector<Mensaje> r;
        while (auto m = salida->intentar_recibir()) r.push_back(*m);
        return r;
    }

    prueba::EntornoAislado entorno;
    prueba::VentanaFalsa ventana;
    std::shared_ptr<prueba::ContextoFalso> ui = std::make_shared<prueba::ContextoFalso>();
    std::unique_ptr<App> app;
    std::unique_ptr<prueba::Persona> persona;
    std::unique_ptr<Runtime> rt;
    std::shared_ptr<nodo::RedFalsa> red;
    std::shared_ptr<nodo::NodoFalso> yo, otro;
    std::optional<ReceptorCola<Mensaje>> salida;
    std::optional<ReceptorCola<bool>> microfono;
};

// Clicks a drawn text; the row fails when it is not on screen.
std::function<void(Mesa&, int)> clic_en(std::string texto, size_t n = 0) {
    return [texto, n](Mesa& m, int sostener) { ASSERT_TRUE(m.persona->clic_en(texto, sostener, n)) << texto; };
}

// The naming window after a session, over a history of one computer.
void con_ventana_nombrar(Mesa& m) {
    m.app->ajustes.historial = {conexion_de_muestra(1, "CAJA-01")};
    m.app->nombrar = std::make_pair(m.app->ajustes.historial[0].id, std::string("CAJA-01"));
    m.persona->cuadros(3);
    m.persona->escribir("Caja norte");
}

// The history window renaming its only computer.
void con_historial_renombrando(Mesa& m) {
    m.app->ajustes.historial = {conexion_de_muestra(1, "CAJA-01", "Caja")};
    m.app->ventanas.historial = true;
    m.persona->cuadros(3);
    m.app->renombrando = std::make_pair(m.app->ajustes.historial[0].id, std::string("Caja"));
    m.persona->cuadros(3);
    m.persona->escribir("Caja sur");
}

std::string alias_guardado() {
    auto leidos = leer_ajustes(ruta_ajustes());
    if (!leidos || leidos->historial.empty()) return "(nada)";
    return leidos->historial[0].alias;
}

const std::vector<Fila>& filas() {
    static const std::vector<Fila> f = {
        // The naming window shown after every technician session.
        {"nombrar: Guardar", con_ventana_nombrar, clic_en("Guardar"),
         [](Mesa& m) {
             EXPECT_FALSE(m.app->nombrar);
             EXPECT_EQ(alias_guardado(), "Caja norte");
         }},
        {"nombrar: Omitir", con_ventana_nombrar, clic_en("Omitir"),
         [](Mesa& m) {
             EXPECT_FALSE(m.app->nombrar);
             EXPECT_EQ(m.app->ajustes.historial[0].alias, "");
         }},
        {"nombrar: Enter", con_ventana_nombrar,
         [](Mesa& m, int s) { m.persona->tecla(GLFW_KEY_ENTER, s); },
         [](Mesa& m) {
             EXPECT_FALSE(m.app->nombrar);
             EXPECT_EQ(alias_guardado(), "Caja norte");
         }},
        {"nombrar: Escape", con_ventana_nombrar,
         [](Mesa& m, int s) { m.persona->tecla(GLFW_KEY_ESCAPE, s); },
         [](Mesa& m) {
             EXPECT_FALSE(m.app->nombrar);
             EXPECT_EQ(m.app->ajustes.historial[0].alias, "");
         }},
        // The history window's rename row.
        {"historial: Guardar", con_historial_renombrando, clic_en("Guardar"),
         [](Mesa& m) {
             EXPECT_FALSE(m.app->renombrando);
             EXPECT_EQ(alias_guardado(), "Caja sur");
         }},
        {"historial: Cancelar", con_historial_renombrando, clic_en("Cancelar"),
         [](Mesa& m) {
             EXPECT_FALSE(m.app->renombrando);
             EXPECT_EQ(m.app->ajustes.historial[0].alias, "Caja");
             EXPECT_TRUE(m.app->ventanas.historial);
         }},
        {"historial: Nombrar",
         [](Mesa& m) {
             m.app->ajustes.historial = {conexion_de_muestra(1, "CAJA-01", "Caja")};
             m.app->ventanas.historial = true;
             m.persona->cuadros(3);
         },
         clic_en("Nombrar"),
         [](Mesa& m) {
             ASSERT_TRUE(m.app->renombrando);
             EXPECT_EQ(m.app->renombrando->second, "Caja");
         }},
        // The technician bar's naming strip.
        {"barra: Nombrar", [](Mesa& m) { m.sesion_tecnico(); }, clic_en("Nombrar"),
         [](Mesa& m) {
             ASSERT_TRUE(m.app->renombrando);
             EXPECT_EQ(m.app->renombrando->first, m.app->id_sesion);
         }},
        {"barra: Guardar",
         [](Mesa& m) {
             m.sesion_tecnico();
             ASSERT_TRUE(m.persona->clic_en("Nombrar", 1));
             m.persona->escribir("Caja 2");
         },
         clic_en("Guardar"),
         [](Mesa& m) {
             EXPECT_FALSE(m.app->renombrando);
             EXPECT_EQ(alias_guardado(), "Caja 2");
         }},
    };
    return f;
}

class Clics : public ::testing::TestWithParam<size_t> {};

TEST_P(Clics, CadaControlHaceLoSuyoConClicsDeUnaPersona) {
    const Fila& fila = filas()[GetParam()];
    for (int sostener : SOSTENIDOS) {
        SCOPED_TRACE(std::string(fila.control) + ", sostenido " + std::to_string(sostener) + " cuadro(s)");
        Mesa m;
        fila.preparar(m);
        if (HasFatalFailure()) return;
        fila.accion(m, sostener);
        if (HasFatalFailure()) return;
        fila.efecto(m);
    }
}

INSTANTIATE_TEST_SUITE_P(Controles, Clics, ::testing::Range<size_t>(0, filas().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                             std::string n;
                             for (char c : std::string(filas()[i.param].control))
                                 n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

}  // namespace
}  // namespace brinvel
