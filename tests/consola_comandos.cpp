// Remote command requests. Its own program: the process's first request
// carries id 1.
#include "asincronia/runtime.hpp"
#include "consola/comandos.hpp"
#include "dobles/asistido_falso.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace brinvel;
using namespace std::chrono_literals;

namespace {

template <class T>
std::future<T> empezar(Runtime& rt, boost::asio::awaitable<T> a) {
    return boost::asio::co_spawn(rt.ejecutor(), std::move(a), boost::asio::use_future);
}

class Comandos : public ::testing::Test {
protected:
    // An outgoing session whose queue the test reads itself.
    ReceptorCola<Mensaje> sesion() {
        auto [tx, rx] = cola<Mensaje>();
        Sesion s;
        s.salida = std::move(tx);
        modificar(compartido, [&](Estado& e) { e.sesiones.sesion_saliente = std::move(s); });
        return std::move(rx);
    }
    Comando siguiente(ReceptorCola<Mensaje>& rx) {
        auto fin = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < fin) {
            if (auto m = rx.intentar_recibir()) return std::get<Comando>(*m);
            std::this_thread::sleep_for(1ms);
        }
        ADD_FAILURE() << "no llegó ningún comando";
        return {};
    }

    Runtime rt{2};
    Compartido compartido{Estado{}, nullptr};
};

TEST_F(Comandos, IdsRespuestasEnDesordenYSesionTerminada) {
    // Without a session nothing is sent and no id is used.
    auto sin = empezar(rt, pedir_comando(compartido, "ls")).get();
    EXPECT_EQ(sin.texto, "La sesión ya terminó; no se ejecutó.");
    EXPECT_FALSE(sin.codigo);

    auto rx = sesion();
    auto a = empezar(rt, pedir_comando(compartido, " ls -la "));
    Comando ca = siguiente(rx);
    auto b = empezar(rt, pedir_comando(compartido, "pwd"));
    Comando cb = siguiente(rx);
    EXPECT_EQ(ca, (Comando{1, " ls -la "}));
    EXPECT_EQ(cb, (Comando{2, "pwd"}));
    prueba::entregar_respuesta(compartido, RespuestaComando{2, "/root", 0});
    prueba::entregar_respuesta(compartido, RespuestaComando{1, "total 0", 1});
    auto rb = b.get();
    auto ra = a.get();
    EXPECT_EQ(ra.texto, "total 0");
    EXPECT_EQ(ra.codigo, 1);
    EXPECT_EQ(rb.texto, "/root");
    EXPECT_EQ(rb.codigo, 0);

    // Ending the session answers at once, not at the command's deadline.
    auto c = empezar(rt, pedir_comando(compartido, "sleep 100", std::nullopt, 1h));
    siguiente(rx);
    modificar(compartido, [](Estado& e) { e.sesiones.sesion_saliente.reset(); });
    ASSERT_EQ(c.wait_for(60s), std::future_status::ready);
    auto rc = c.get();
    EXPECT_EQ(rc.texto, "El equipo no devolvió la salida (¿se cortó la sesión?).");
    EXPECT_FALSE(rc.codigo);
}

TEST_F(Comandos, PlazoYRespuestaTardia) {
    auto rx = sesion();
    auto a = empezar(rt, pedir_comando(compartido, "x", std::nullopt, 200ms));
    Comando ca = siguiente(rx);
    auto r = a.get();
    EXPECT_EQ(r.texto, "El equipo no devolvió la salida (¿se cortó la sesión?).");
    // The late answer finds a receiver that is gone and is dropped.
    prueba::entregar_respuesta(compartido, RespuestaComando{ca.id, "tarde", 0});
    EXPECT_TRUE(con_estado(compartido, [](Estado& e) {
        std::lock_guard l(e.sesiones.sesion_saliente->comandos_pendientes->cerrojo);
        return e.sesiones.sesion_saliente->comandos_pendientes->mapa.empty();
    }));
}

TEST_F(Comandos, CorridaDetenidaNoEnvia) {
    auto rx = sesion();
    const uint64_t corrida = con_estado(compartido, [](Estado& e) { return e.asistente.corrida_asistente; });
    modificar(compartido, [](Estado& e) { e.asistente.corrida_asistente += 1; });
    auto r = empezar(rt, pedir_comando(compartido, "rm x", corrida)).get();
    EXPECT_EQ(r.texto, "No se ejecutó: el técnico detuvo al asistente.");
    EXPECT_FALSE(rx.intentar_recibir());
}

TEST_F(Comandos, SalidaDeMasDe64KiBSeRecorta) {
    auto rx = sesion();
    // "é" is two bytes: the cut must not split it.
    std::string grande = std::string(65535, 'a') + "é" + std::string(1000, 'b');
    auto a = empezar(rt, pedir_comando(compartido, "cat"));
    Comando c = siguiente(rx);
    prueba::entregar_respuesta(compartido, RespuestaComando{c.id, grande, 0});
    auto r = a.get();
    EXPECT_EQ(r.texto,
              std::string(65535, 'a') + "\n[… salida recortada: " + std::to_string(grande.size()) + " bytes en total]");
    EXPECT_EQ(recortar_salida(std::string(65536, 'x')), std::string(65536, 'x'));
}

TEST_F(Comandos, ResumenDeSalida) {
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"a\nb\nc\nd\n", "a / b / c"}, {"uno\r\ndos", "uno / dos"}, {"", "(sin salida)"},
        {"\n", "(sin salida)"},        {"x\n\ny", "x /  / y"},      {"solo", "solo"},
    };
    for (const auto& [salida, resumen] : casos) EXPECT_EQ(resumen_salida(salida), resumen) << salida;
}

TEST_F(Comandos, ComandoManual) {
    EntradaConsola::Paso paso;
    paso.comando = "ls";
    paso.id = 7;
    paso.estado = EstadoPaso::Corriendo;
    modificar(compartido, [&](Estado& e) { e.asistente.consola.push_back({paso}); });
    empezar(rt, correr_comando_manual("ls", compartido, 7)).get();
    auto [lineas, p] = con_estado(compartido, [](Estado& e) {
        return std::pair(e.asistente.comandos_manuales,
                         std::get<EntradaConsola::Paso>(e.asistente.consola.back().valor));
    });
    EXPECT_EQ(lineas, std::vector<std::string>{"ls → La sesión ya terminó; no se ejecutó."});
    EXPECT_EQ(p.estado, EstadoPaso::Terminado);
    EXPECT_EQ(p.salida, "La sesión ya terminó; no se ejecutó.");
    EXPECT_FALSE(p.codigo);

    // With the transcript cleared meanwhile, only the line is added.
    prueba::AsistidoFalso asistido(rt.ejecutor(), compartido, [](const std::string&) {
        return std::optional(ResultadoComando{"a\r\nb\n", 0});
    });
    modificar(compartido, [](Estado& e) { e.asistente.consola.clear(); });
    empezar(rt, correr_comando_manual("dir", compartido, 7)).get();
    EXPECT_EQ(con_estado(compartido, [](Estado& e) { return e.asistente.comandos_manuales.back(); }), "dir → a / b");
    EXPECT_TRUE(con_estado(compartido, [](Estado& e) { return e.asistente.consola.empty(); }));
}

}  // namespace
