// The end of a session ends what the technician sent: a long text being
// typed into a real X client stops, commands still waiting never start, and
// the control queue stays within its bound meanwhile. Two instances over
// in-memory endpoints; the helped one runs the real control thread (on a
// private Xvfb) and the real shell.
#include <gtest/gtest.h>

#include "apoyo/dos_equipos.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/servidor_x.hpp"
#include "control/control.hpp"
#include "nodo/nodo.hpp"
#include "red/inicio.hpp"
#include "terminal/shell.hpp"

// Xlib's macros last: they clash with names above.
#include "apoyo/cliente_teclas.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace brinvel;
using namespace prueba;

namespace {

// Key events (presses and releases) that may still reach a program once the
// session is gone: what the X connection already carried. Typing that went
// on would bring tens of thousands before the window below closes.
constexpr size_t TECLAS_EN_CAMINO = 512;
// A command queued behind the running one would start this soon after it.
constexpr auto VENTANA_SIGUIENTE = 1500ms;
constexpr int COMANDOS = 20;
constexpr size_t LARGO_TEXTO = 60'000;
constexpr int TEXTOS_EXTRA = 40;

enum class Fin { tecnico, persona, corte };

class FinSesionEntrada : public ::testing::TestWithParam<Fin> {
protected:
    void SetUp() override {
        REQUIERE_XVFB(x);
        std::filesystem::create_directories(marcas);
        // The helped side: the real control thread, whose queue the test also
        // watches, and the real shell.
        OpcionesRed op;
        op.servicios = crear_servicios(equipo.servicios);
        op.servicios.iniciar_control = [this]() -> Resultado<EmisorControl> {
            auto r = iniciar_control();
            if (r) {
                std::lock_guard l(m);
                vigilada = *r;
            }
            return r;
        };
        op.servicios.correr_en_shell = [](const std::string& c) { return correr_en_shell(c); };
        op.tiempos = tiempos_cortos();
        op.registro.carpeta = equipo.carpeta;
        equipo.tarea = TareaPropia(
            lanzar(rt.ejecutor(), arrancar_red(equipo.nodo, equipo.llave, "", equipo.c, rt, std::move(op))));
        tecnico.arrancar(rt);
        ASSERT_TRUE(esperar_que([&] {
            return equipo.leer([](Estado& e) { return e.equipo.en_linea == 1; }) &&
                   tecnico.leer([](Estado& e) { return e.equipo.en_linea == 1; });
        }));
    }
    ~FinSesionEntrada() override { rt.detener(); }

    bool marca(const std::string& nombre) { return std::filesystem::exists(marcas / nombre); }

    EntornoAislado aislado;
    ServidorX x;
    Runtime rt{4};
    std::shared_ptr<nodo::RedFalsa> red = nodo::RedFalsa::crear(rt.ejecutor());
    Equipo equipo{red};
    Equipo tecnico{red};
    std::filesystem::path marcas = aislado.raiz() / "marcas";
    std::mutex m;
    EmisorControl vigilada;
};

TEST_P(FinSesionEntrada, NadaActuaDespuesDelFin) {
    ClienteTeclas cliente(0ms);
    ASSERT_TRUE(cliente.listo());
    auto t = tecnico.conectar(rt, equipo.direccion(), equipo.leer([](Estado& e) { return e.equipo.clave; }));
    ASSERT_TRUE(responder(rt, equipo, Permisos{true, true, true}));
    ASSERT_TRUE(esperar_que([&] {
        return tecnico.leer([](Estado& e) { return e.sesiones.fase.es<FaseConexion::Conectada>(); }) &&
               equipo.leer([](Estado& e) { return e.sesiones.sesion_entrante.has_value(); });
    }));

    // The queue's size, watched the whole time.
    std::atomic<bool> mirar{true};
    std::atomic<size_t> mayor{0};
    std::thread vigia([&] {
        while (mirar) {
            size_t b = 0;
            {
                std::lock_guard l(m);
                b = vigilada.ocupacion_para_pruebas().bytes;
            }
            mayor = std::max(mayor.load(), b);
            std::this_thread::sleep_for(1ms);
        }
    });

    std::string largo;
    for (size_t i = 0; i < LARGO_TEXTO; ++i) largo += char('a' + i % 26);
    con_estado(tecnico.c, [&](Estado& e) {
        auto& s = e.sesiones.sesion_saliente->salida;
        s.enviar(Texto{largo});
        for (int i = 0; i < TEXTOS_EXTRA; ++i) s.enviar(Texto{largo});
        // Each command notes its start and its end; they run one at a time.
        // A command runs until the test lets it go, so a slow machine cannot
        // see the next one start before the end is even sent.
        const std::string suelta = (marcas / "suelta").string();
        for (int i = 1; i <= COMANDOS; ++i) {
            const std::string n = (marcas / std::to_string(i)).string();
            s.enviar(Comando{uint32_t(i), "touch '" + n + ".inicio'; while [ ! -e '" + suelta +
                                              "' ]; do sleep 0.05; done; touch '" + n + ".fin'"});
        }
    });
    // Typing is under way and the first command runs (all that was sent is there).
    ASSERT_TRUE(esperar_que([&] { return marca("1.inicio") && cliente.texto().size() > 1000; }));

    switch (GetParam()) {
        case Fin::tecnico:
            con_estado(tecnico.c, [&](Estado& e) { terminar_sesion(*e.sesiones.sesion_saliente, rt.ejecutor()); });
            break;
        case Fin::persona:
            con_estado(equipo.c, [&](Estado& e) { terminar_sesion(*e.sesiones.sesion_entrante, rt.ejecutor()); });
            break;
        case Fin::corte:
            con_estado(tecnico.c, [&](Estado& e) { e.sesiones.sesion_saliente->conexion->cerrar(1, "corte"); });
            break;
    }
    ASSERT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return !e.sesiones.sesion_entrante; }); }));
    // The session is gone, so its input was stopped: from here on only keys
    // already on their way to the X server may come.
    cliente.marcar();
    // The running command ends on its own; the next one would start right after.
    std::ofstream(marcas / "suelta");
    EXPECT_TRUE(esperar_que([&] { return marca("1.fin"); }));
    EXPECT_FALSE(esperar_que([&] { return marca("2.inicio"); }, VENTANA_SIGUIENTE));
    cliente.marcar();
    mirar = false;
    vigia.join();
    ASSERT_TRUE(esperar_que([&] { return cliente.marcas().size() == 2; }, 60s));
    const auto m = cliente.marcas();
    std::printf("teclas: %zu antes del fin, %zu después\n", m[0], m[1] - m[0]);
    EXPECT_LE(m[1] - m[0], TECLAS_EN_CAMINO);

    int empezados = 0;
    for (int i = 1; i <= COMANDOS; ++i) empezados += marca(std::to_string(i) + ".inicio");
    EXPECT_EQ(empezados, 1);
    EXPECT_GT(m[0], 0u) << "no llegó ninguna tecla antes del fin";
    EXPECT_LE(mayor.load(), COTA_BYTES_CONTROL);
}

INSTANTIATE_TEST_SUITE_P(Fines, FinSesionEntrada, ::testing::Values(Fin::tecnico, Fin::persona, Fin::corte),
                         [](const auto& i) {
                             switch (i.param) {
                                 case Fin::tecnico:
                                     return std::string("TerminaElTecnico");
                                 case Fin::persona:
                                     return std::string("TerminaLaPersona");
                                 default:
                                     return std::string("SeCortaLaConexion");
                             }
                         });

}  // namespace
