// The agent loop with a scripted provider and a fake helped computer: steps,
// approvals, results sent back, the step cap, and the races of a stop.
#include "asincronia/runtime.hpp"
#include "asistente/ciclo.hpp"
#include "consola/comandos.hpp"
#include "dobles/asistido_falso.hpp"
#include "dobles/contexto_falso.hpp"
#include "dobles/guion_ia.hpp"
#include "estado/conversacion.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <thread>

using namespace brinvel;
using namespace std::chrono_literals;
using json = nlohmann::json;
using prueba::captura;
using prueba::dice;
using prueba::Guion;
using prueba::orden;
using prueba::responder;
using Paso = EntradaConsola::Paso;

namespace {

// A blocking hold for the run's thread that no abort can interrupt.
struct Cerrojo {
    std::mutex m;
    std::condition_variable cv;
    bool llego = false, abierto = false;
    void pasar() {
        std::unique_lock l(m);
        llego = true;
        cv.notify_all();
        cv.wait(l, [&] { return abierto; });
    }
    bool esperar_llegada() {
        std::unique_lock l(m);
        return cv.wait_for(l, 30s, [&] { return llego; });
    }
    void abrir() {
        std::lock_guard l(m);
        abierto = true;
        cv.notify_all();
    }
};

class Ciclo : public ::testing::Test {
protected:
    Ciclo() {
        contexto->compartido = &compartido;
        servicios.pedir_ia = [g = guion](Conversacion& c) { return responder(g, c); };
        servicios.pedir_comando = [this](Compartido c, std::string comando, std::optional<uint64_t> corrida) {
            if (antes_de_pedir) antes_de_pedir->pasar();
            return pedir_comando(std::move(c), std::move(comando), corrida, 10s);
        };
        servicios.captura = [this](const Compartido&) { return imagen; };
    }

    std::shared_ptr<Conversacion> nueva(Proveedor p = Proveedor::Claude) {
        auto c = std::make_shared<Conversacion>();
        c->proveedor = p;
        c->llave = "k";
        c->unix = true;
        return c;
    }

    // What the panel does when a message is sent.
    Tarea enviar(std::string texto, std::shared_ptr<Conversacion> conv,
                 std::optional<std::vector<uint8_t>> adjunta = std::nullopt) {
        return modificar(compartido, [&](Estado& e) {
            e.asistente.consola.push_back({EntradaConsola::Pregunta{texto}});
            e.asistente.ia_pensando = true;
            e.asistente.conversacion = conv;
            Tarea t = lanzar(rt.ejecutor(), correr_asistente(texto, std::move(adjunta), compartido, conv,
                                                             e.asistente.corrida_asistente, servicios));
            e.asistente.tarea_asistente = t;
            return t;
        });
    }

    // What "Detener" does.
    void detener() {
        std::shared_ptr<Conversacion> conv;
        std::vector<std::string> ids;
        modificar(compartido, [&](Estado& e) {
            if (e.asistente.tarea_asistente) e.asistente.tarea_asistente->abortar();
            e.asistente.tarea_asistente.reset();
            e.asistente.corrida_asistente += 1;
            e.asistente.ia_pensando = false;
            e.asistente.aprobaciones_pendientes.clear();
            for (auto& en : e.asistente.consola)
                if (auto* p = std::get_if<Paso>(&en.valor);
                    p && p->de_ia && (p->estado == EstadoPaso::EsperaAprobacion || p->estado == EstadoPaso::Corriendo))
                    p->estado = EstadoPaso::Detenido;
            e.asistente.consola.push_back({EntradaConsola::Nota{"Asistente detenido."}});
            conv = e.asistente.conversacion;
            ids = std::exchange(e.asistente.herramientas_pendientes, {});
        });
        if (conv && !ids.empty()) lanzar(rt.ejecutor(), registrar_detencion(std::move(ids), conv));
    }

    template <class F>
    bool esperar_que(F f, std::chrono::milliseconds limite = 30s) {
        const auto fin = std::chrono::steady_clock::now() + limite;
        while (std::chrono::steady_clock::now() < fin) {
            if (con_estado(compartido, [&](Estado& e) { return f(e); })) return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    bool terminada(const Tarea& t) {
        const auto fin = std::chrono::steady_clock::now() + 30s;
        while (!t.terminada() && std::chrono::steady_clock::now() < fin) std::this_thread::sleep_for(2ms);
        return t.terminada();
    }
    bool fin_de_corrida(const Tarea& t) {
        return terminada(t) && esperar_que([](Estado& e) { return !e.asistente.ia_pensando; });
    }

    std::vector<EntradaConsola> consola() {
        return con_estado(compartido, [](Estado& e) { return e.asistente.consola; });
    }
    std::optional<Paso> paso(uint64_t id) {
        return con_estado(compartido, [&](Estado& e) -> std::optional<Paso> {
            for (auto& en : e.asistente.consola)
                if (auto* p = std::get_if<Paso>(&en.valor); p && p->id == id) return *p;
            return std::nullopt;
        });
    }
    bool espera_aprobacion(uint64_t id) {
        return esperar_que([&](Estado& e) { return e.asistente.aprobaciones_pendientes.count(id) > 0; });
    }
    void decidir(uint64_t id, std::optional<std::string> d) {
        EmisorUnico<std::optional<std::string>> s;
        modificar(compartido, [&](Estado& e) {
            s = std::move(e.asistente.aprobaciones_pendientes.at(id));
            e.asistente.aprobaciones_pendientes.erase(id);
        });
        std::move(s).enviar(std::move(d));
    }
    // The last user message of the i-th request.
    json ultimo_usuario(size_t i) { return guion->pedido(i).back(); }

    Runtime rt{2};
    std::shared_ptr<prueba::ContextoFalso> contexto = std::make_shared<prueba::ContextoFalso>();
    Compartido compartido{Estado{}, contexto};
    std::shared_ptr<Guion> guion = std::make_shared<Guion>();
    std::optional<std::vector<uint8_t>> imagen;
    std::shared_ptr<Cerrojo> antes_de_pedir;
    ServiciosAsistente servicios;
};

ResultadoComando res(std::string t, std::optional<int32_t> c) { return {std::move(t), c}; }

TEST_F(Ciclo, ComandoDeConsultaCorreDeInmediato) {
    bool con_aprobaciones = true;
    prueba::AsistidoFalso asistido(rt.ejecutor(), compartido, [&](const std::string& c) {
        con_aprobaciones =
            con_estado(compartido, [](Estado& e) { return !e.asistente.aprobaciones_pendientes.empty(); });
        return std::optional(res(c == "ls /tmp" ? "a\nb" : "?", 0));
    });
    guion->agregar(dice("  Reviso.  ", {orden("t1", "ls /tmp")}));
    guion->agregar(dice("Listo."));
    auto conv = nueva();
    Tarea t = enviar("¿Qué hay?", conv);
    ASSERT_TRUE(fin_de_corrida(t));

    EXPECT_FALSE(con_aprobaciones);
    Paso esperado;
    esperado.comando = "ls /tmp";
    esperado.motivo = "m";
    esperado.salida = "a\nb";
    esperado.codigo = 0;
    esperado.id = 1;
    esperado.de_ia = true;
    esperado.estado = EstadoPaso::Terminado;
    EXPECT_EQ(consola(), (std::vector<EntradaConsola>{{EntradaConsola::Pregunta{"¿Qué hay?"}},
                                                      {EntradaConsola::Respuesta{"Reviso."}},
                                                      {esperado},
                                                      {EntradaConsola::Respuesta{"Listo."}}}));
    ASSERT_EQ(guion->cuantos(), 2u);
    EXPECT_EQ(guion->pedido(0).back(),
              json({{"role", "user"}, {"content", json::array({{{"type", "text"}, {"text", "¿Qué hay?"}}})}}));
    EXPECT_EQ(ultimo_usuario(1)["content"][0], json({{"type", "tool_result"},
                                                     {"tool_use_id", "t1"},
                                                     {"content", "[código de salida 0]\na\nb"},
                                                     {"is_error", false}}));
    EXPECT_TRUE(con_estado(compartido, [](Estado& e) { return e.asistente.herramientas_pendientes.empty(); }));
}

TEST_F(Ciclo, DecisionesDelTecnico) {
    struct Caso {
        std::string nombre;
        std::optional<std::optional<std::string>> decision;  // nothing: the sender is dropped
        std::optional<std::string> enviado;                  // the command the helped side gets
        std::optional<std::string> editado;
        EstadoPaso estado;
        std::string resultado;
        bool es_error;
    };
    const std::vector<Caso> casos = {
        {"aprobado tal cual", std::optional<std::string>("rm x"), "rm x", std::nullopt, EstadoPaso::Terminado,
         "[código de salida 0; sin salida]", false},
        {"sólo blancos", std::optional<std::string>("  rm x \t"), "  rm x \t", std::nullopt, EstadoPaso::Terminado,
         "[código de salida 0; sin salida]", false},
        {"editado", std::optional<std::string>(" rm y "), " rm y ", " rm y ", EstadoPaso::Terminado,
         "El técnico lo cambió a:  rm y \n[código de salida 0; sin salida]", false},
        {"rechazado", std::optional<std::string>(), std::nullopt, std::nullopt, EstadoPaso::Rechazado,
         "El técnico rechazó el comando; no se ejecutó.", true},
        {"emisor soltado", std::nullopt, std::nullopt, std::nullopt, EstadoPaso::Rechazado,
         "El técnico rechazó el comando; no se ejecutó.", true},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        modificar(compartido, [](Estado& e) { reiniciar_consola(e); });
        guion = std::make_shared<Guion>();
        servicios.pedir_ia = [g = guion](Conversacion& c) { return responder(g, c); };
        prueba::AsistidoFalso asistido(rt.ejecutor(), compartido,
                                       [](const std::string&) { return std::optional(res("", 0)); });
        guion->agregar(dice("", {orden("t1", "rm x")}));
        guion->agregar(dice("ok"));
        Tarea t = enviar("borra", nueva());
        ASSERT_TRUE(espera_aprobacion(1));
        EXPECT_EQ(paso(1)->estado, EstadoPaso::EsperaAprobacion);
        if (caso.decision) {
            decidir(1, *caso.decision);
        } else {
            modificar(compartido, [](Estado& e) { e.asistente.aprobaciones_pendientes.erase(1); });
        }
        ASSERT_TRUE(fin_de_corrida(t));
        EXPECT_EQ(paso(1)->estado, caso.estado);
        EXPECT_EQ(paso(1)->editado, caso.editado);
        EXPECT_EQ(paso(1)->comando, "rm x");
        auto recibidos = asistido.recibidos();
        EXPECT_EQ(recibidos, caso.enviado ? std::vector<std::string>{*caso.enviado} : std::vector<std::string>{});
        auto r = ultimo_usuario(1)["content"][0];
        EXPECT_EQ(r["content"], caso.resultado);
        EXPECT_EQ(r["is_error"], caso.es_error);
    }
}

TEST_F(Ciclo, CapturasConYSinImagen) {
    prueba::AsistidoFalso asistido(rt.ejecutor(), compartido,
                                   [](const std::string&) { return std::optional(res("", 0)); });
    for (bool con_imagen : {true, false}) {
        SCOPED_TRACE(con_imagen);
        modificar(compartido, [](Estado& e) {
            e.asistente.consola.clear();
            e.asistente.contador_entradas = 0;
        });
        guion = std::make_shared<Guion>();
        servicios.pedir_ia = [g = guion](Conversacion& c) { return responder(g, c); };
        imagen = con_imagen ? std::optional(std::vector<uint8_t>{1, 2, 3}) : std::nullopt;
        guion->agregar(dice("", {captura("c1")}));
        guion->agregar(dice("ok"));
        Tarea t = enviar("mira", nueva());
        ASSERT_TRUE(espera_aprobacion(1));
        decidir(1, "");
        ASSERT_TRUE(fin_de_corrida(t));
        EXPECT_EQ(paso(1)->estado, EstadoPaso::Terminado);
        EXPECT_EQ(paso(1)->salida, con_imagen ? "Captura enviada a la IA." : "Todavía no hay imagen de la pantalla.");
        EXPECT_FALSE(paso(1)->codigo);
        auto r = ultimo_usuario(1)["content"][0];
        EXPECT_EQ(r["is_error"], !con_imagen);
        if (con_imagen) {
            EXPECT_EQ(r["content"][0],
                      json({{"type", "text"}, {"text", "Captura de la pantalla del equipo asistido."}}));
            EXPECT_EQ(r["content"][1]["source"]["data"], "AQID");
        } else {
            EXPECT_EQ(r["content"], "No hay imagen de la pantalla todavía.");
        }
    }
    EXPECT_TRUE(asistido.recibidos().empty());
}

TEST_F(Ciclo, DeepSeekNoRecibeImagenes) {
    prueba::AsistidoFalso asistido(rt.ejecutor(), compartido,
                                   [](const std::string&) { return std::optional(res("x", 2)); });
    guion->agregar(dice("", {orden("d1", "uptime")}));
    guion->agregar(dice("ok"));
    auto conv = nueva(Proveedor::DeepSeek);
    conv->resultados_pendientes = {{"d0", "debido"}};
    Tarea t = enviar("hola", conv, std::vector<uint8_t>{1, 2});
    ASSERT_TRUE(fin_de_corrida(t));
    auto primero = guion->pedido(0);
    ASSERT_EQ(primero.size(), 2u);
    EXPECT_EQ(primero[0], json({{"role", "tool"}, {"tool_call_id", "d0"}, {"content", "debido"}}));
    EXPECT_EQ(primero[1], json({{"role", "user"}, {"content", "hola"}}));
    EXPECT_EQ(guion->pedido(1).back(),
              json({{"role", "tool"}, {"tool_call_id", "d1"}, {"content", "[código de salida 2]\nx"}}));
}

TEST_F(Ciclo, ErrorDelProveedorYFalloInesperado) {
    guion->agregar(Error("sin red").contexto("No se pudo contactar a Anthropic"));
    auto conv = nueva();
    Tarea t = enviar("hola", conv);
    ASSERT_TRUE(fin_de_corrida(t));
    EXPECT_EQ(consola().back(), (EntradaConsola{EntradaConsola::Nota{"No se pudo contactar a Anthropic: sin red"}}));
    EXPECT_EQ(conv->mensajes.size(), 1u);  // the user turn stays

    {
        std::lock_guard l(guion->m);
        guion->respuestas.push_back([]() -> Resultado<RespuestaIa> { throw std::runtime_error("falla inesperada"); });
    }
    Tarea t2 = enviar("otra vez", conv);
    ASSERT_TRUE(fin_de_corrida(t2));
    EXPECT_EQ(consola().back(), (EntradaConsola{EntradaConsola::Nota{"falla inesperada"}}));
}

TEST_F(Ciclo, TopeDePasos) {
    prueba::AsistidoFalso asistido(rt.ejecutor(), compartido,
                                   [](const std::string&) { return std::optional(res("x", 0)); });
    for (int i = 0; i < 26; ++i)
        guion->agregar(dice("", {orden("a" + std::to_string(i), "ls"), orden("b" + std::to_string(i), "pwd")}));
    auto conv = nueva();
    Tarea t = enviar("sigue", conv);
    ASSERT_TRUE(fin_de_corrida(t));
    auto entradas = consola();
    size_t pasos = 0;
    for (auto& e : entradas) pasos += std::holds_alternative<Paso>(e.valor);
    EXPECT_EQ(pasos, 50u);
    EXPECT_EQ(entradas.back(), (EntradaConsola{EntradaConsola::Nota{
                                   "Se llegó al tope de 25 pasos con comandos. Escríbale a la IA para que siga."}}));
    const std::string tope = "No se ejecutó: se llegó al tope de pasos; el técnico decidirá si sigue.";
    EXPECT_EQ(conv->resultados_pendientes,
              (std::vector<std::pair<std::string, std::string>>{{"a25", tope}, {"b25", tope}}));

    guion->agregar(dice("Sigo."));
    Tarea t2 = enviar("continúa", conv);
    ASSERT_TRUE(fin_de_corrida(t2));
    auto contenido = ultimo_usuario(26)["content"];
    ASSERT_EQ(contenido.size(), 3u);
    EXPECT_EQ(contenido[0],
              json({{"type", "tool_result"}, {"tool_use_id", "a25"}, {"content", tope}, {"is_error", true}}));
    EXPECT_EQ(contenido[1]["tool_use_id"], "b25");
    EXPECT_EQ(contenido[2], json({{"type", "text"}, {"text", "continúa"}}));
    EXPECT_TRUE(conv->resultados_pendientes.empty());
}

TEST_F(Ciclo, DetenerMientrasUnPasoEsperaYLuegoOtroMensaje) {
    prueba::AsistidoFalso asistido(rt.ejecutor(), compartido,
                                   [](const std::string&) { return std::optional(res("x", 0)); });
    guion->agregar(dice("", {orden("t1", "ls"), orden("t2", "rm x")}));
    auto conv = nueva();
    Tarea t = enviar("hazlo", conv);
    ASSERT_TRUE(espera_aprobacion(2));
    EXPECT_EQ(paso(1)->estado, EstadoPaso::Terminado);
    detener();
    // The next message at once: its run must still find the owed answers.
    guion->agregar(dice("Entendido."));
    Tarea t2 = enviar("mejor no", conv);
    ASSERT_TRUE(fin_de_corrida(t2));
    EXPECT_TRUE(terminada(t));
    EXPECT_EQ(paso(2)->estado, EstadoPaso::Detenido);
    EXPECT_EQ(paso(1)->estado, EstadoPaso::Terminado);
    const std::string d = "No se ejecutó: el técnico detuvo al asistente.";
    auto contenido = ultimo_usuario(1)["content"];
    ASSERT_EQ(contenido.size(), 3u);
    EXPECT_EQ(contenido[0], json({{"type", "tool_result"}, {"tool_use_id", "t1"}, {"content", d}, {"is_error", true}}));
    EXPECT_EQ(contenido[1]["tool_use_id"], "t2");
    EXPECT_EQ(asistido.recibidos(), std::vector<std::string>{"ls"});
}

TEST_F(Ciclo, DetenerEntreAprobacionYEnvioNoMandaNada) {
    prueba::AsistidoFalso asistido(rt.ejecutor(), compartido,
                                   [](const std::string&) { return std::optional(res("x", 0)); });
    antes_de_pedir = std::make_shared<Cerrojo>();
    guion->agregar(dice("", {orden("t1", "rm x")}));
    Tarea t = enviar("hazlo", nueva());
    ASSERT_TRUE(espera_aprobacion(1));
    decidir(1, "rm x");
    ASSERT_TRUE(antes_de_pedir->esperar_llegada());
    detener();
    const auto tras_detener = consola();
    antes_de_pedir->abrir();
    ASSERT_TRUE(terminada(t));
    EXPECT_TRUE(asistido.recibidos().empty());
    EXPECT_EQ(consola(), tras_detener);
    EXPECT_EQ(paso(1)->estado, EstadoPaso::Detenido);
    EXPECT_FALSE(con_estado(compartido, [](Estado& e) { return e.asistente.ia_pensando; }));
}

TEST_F(Ciclo, ReinicioNoTocaElPasoDeOtraSesion) {
    prueba::AsistidoFalso asistido(rt.ejecutor(), compartido,
                                   [](const std::string&) { return std::optional(res("x", 0)); });
    antes_de_pedir = std::make_shared<Cerrojo>();
    guion->agregar(dice("", {orden("t1", "ls")}));
    Tarea t = enviar("mira", nueva());
    ASSERT_TRUE(antes_de_pedir->esperar_llegada());
    // A new session: the transcript restarts and its first step is id 1 again.
    Paso nuevo;
    nuevo.comando = "whoami";
    nuevo.id = 1;
    nuevo.estado = EstadoPaso::Corriendo;
    modificar(compartido, [&](Estado& e) {
        reiniciar_consola(e);
        e.asistente.contador_entradas = 1;
        e.asistente.consola.push_back({nuevo});
        e.asistente.ia_pensando = true;  // as if the new session's assistant were thinking
    });
    antes_de_pedir->abrir();
    ASSERT_TRUE(terminada(t));
    EXPECT_EQ(consola(), (std::vector<EntradaConsola>{{nuevo}}));
    EXPECT_TRUE(con_estado(compartido, [](Estado& e) { return e.asistente.ia_pensando; }));
    EXPECT_TRUE(asistido.recibidos().empty());
}

}  // namespace
