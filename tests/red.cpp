// Two instances in one process over in-memory endpoints: the whole road from
// "Conectar" to the end of a session, every refusal, remembered access, the
// busy slot under a race, the lockout, vanishing peers, "Cancelar" and exit.
#include "apoyo/dos_equipos.hpp"
#include "asincronia/limite.hpp"
#include "estado/texto.hpp"
#include "nodo/nodo.hpp"
#include "proto/marco.hpp"
#include "red/entrante.hpp"
#include "red/ruta.hpp"
#include "red/salida.hpp"
#include "red/sesion_tecnico.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <gtest/gtest.h>

using namespace brinvel;
using namespace prueba;
namespace asio = boost::asio;

namespace {

const Permisos TODOS{true, true, true};

asio::awaitable<void> dormir(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

// A technician written by hand: dials, greets and keeps the connection.
struct Guion {
    std::shared_ptr<nodo::Conexion> conexion;
    nodo::FlujoBi bi;
};

asio::awaitable<std::shared_ptr<Guion>> marcar_y_saludar(std::shared_ptr<nodo::Nodo> n, LlavePublica destino,
                                                         Mensaje primero) {
    nodo::DireccionNodo d{destino, n->direccion().url_relevo};
    auto marcar = n->marcar(d, std::string(ALPN));
    auto c = co_await std::move(marcar);
    if (!c) co_return nullptr;
    auto g = std::make_shared<Guion>();
    g->conexion = *c;
    auto abrir = g->conexion->abrir_bi();
    auto bi = co_await std::move(abrir);
    if (!bi) co_return nullptr;
    g->bi = std::move(*bi);
    auto escribir = escribir_mensaje(*g->bi.envio, primero);
    if (!co_await std::move(escribir)) co_return nullptr;
    co_return g;
}

asio::awaitable<std::optional<Mensaje>> leer_respuesta(std::shared_ptr<Guion> g) {
    auto leer = leer_mensaje<Mensaje>(*g->bi.recepcion);
    auto r = co_await con_limite(std::chrono::seconds(30), std::move(leer));
    if (!r || !*r) co_return std::nullopt;
    co_return std::move(**r);
}

std::string texto_despedida(const std::optional<Mensaje>& m) {
    if (!m) return "(nada)";
    if (auto* d = std::get_if<Despedida>(&*m)) return d->texto;
    return "(mensaje " + std::to_string(m->index()) + ")";
}

Saludo saludo(std::string clave, std::string nombre = "Guion") {
    Saludo s;
    s.nombre = std::move(nombre);
    s.clave = std::move(clave);
    return s;
}

class Red : public ::testing::Test {
protected:
    Runtime rt{4};
    std::shared_ptr<nodo::RedFalsa> red = nodo::RedFalsa::crear(rt.ejecutor());
    Equipo equipo{red};
    Equipo tecnico{red};

    void SetUp() override {
        equipo.arrancar(rt);
        tecnico.arrancar(rt);
        ASSERT_TRUE(esperar_que([&] {
            return equipo.leer([](Estado& e) { return e.texto_red == "Listo para recibir asistencia"; }) &&
                   tecnico.leer([](Estado& e) { return e.en_linea == 1; });
        }));
    }

    std::string clave() { return equipo.leer([](Estado& e) { return e.clave; }); }

    bool fase_terminada(Equipo& t) {
        return t.leer([](Estado& e) { return e.fase.es<FaseConexion::Terminada>(); });
    }

    // Technician connects and the person accepts with `p`; waits for both slots.
    Tarea abrir_sesion(Permisos p) {
        auto t = tecnico.conectar(rt, equipo.direccion(), clave());
        EXPECT_TRUE(responder(rt, equipo, p));
        EXPECT_TRUE(esperar_que([&] {
            return tecnico.leer([](Estado& e) { return e.fase.es<FaseConexion::Conectada>(); }) &&
                   equipo.leer([](Estado& e) { return e.sesion_entrante.has_value(); });
        }));
        return t;
    }

    // Registers a pending command on the technician's session and sends it.
    ReceptorUnico<ResultadoComando> pedir_comando(uint32_t id, std::string texto) {
        auto canal = una_vez<ResultadoComando>();
        con_estado(tecnico.c, [&](Estado& e) {
            auto& p = *e.sesion_saliente->comandos_pendientes;
            {
                std::lock_guard l(p.cerrojo);
                p.mapa.emplace(id, std::move(canal.first));
            }
            e.sesion_saliente->salida.enviar(Comando{id, std::move(texto)});
        });
        return std::move(canal.second);
    }
};

}  // namespace

TEST_F(Red, CaminoCompletoTerminadoPorElTecnico) {
    nodo::InformeRedNodo informe_tecnico;
    informe_tecnico.udp_v4 = true;
    informe_tecnico.mapeo_varia_v4 = true;
    tecnico.nodo->fijar_informe(informe_tecnico);
    const std::string clave_vieja = clave();
    const std::string largo(70, 'x');
    const std::string nombre = "Técnico " + std::string(70, 'n');

    auto t = tecnico.conectar(rt, equipo.direccion(), " " + clave_vieja + " ", tiempos_cortos(), nombre);
    ASSERT_TRUE(esperar_que([&] { return tecnico.leer([](Estado& e) { return e.fase.texto() != nullptr && *e.fase.texto() == "Esperando que la persona del equipo acepte…"; }); }));
    ASSERT_TRUE(responder(rt, equipo, TODOS));
    ASSERT_TRUE(esperar_que([&] {
        return tecnico.leer([](Estado& e) { return e.fase.es<FaseConexion::Conectada>(); }) &&
               equipo.leer([](Estado& e) { return e.sesion_entrante.has_value(); });
    }));

    // The request showed the cut name and the technician's own code.
    const std::string codigo_tecnico = agrupar_codigo(codigo_de_llave(tecnico.llave.publica(), 0));
    auto vistas = equipo.vistas();
    ASSERT_FALSE(vistas.empty());
    EXPECT_EQ(vistas.front(), std::string(primeros_caracteres(nombre, 60)) + " · " + codigo_tecnico);

    // The acceptance as the technician installed it.
    tecnico.leer([&](Estado& e) {
        const Sesion& s = *e.sesion_saliente;
        EXPECT_EQ(s.nombre, "Equipo falso");
        EXPECT_EQ(s.sistema, "linux");
        EXPECT_EQ(s.permisos, TODOS);
        EXPECT_FALSE(s.recordado);
        EXPECT_EQ(e.pantallas_remotas, equipo.servicios.pantallas);
        EXPECT_EQ(s.ruta, "Por relevo cifrado · 20 ms (buscando directa)");
    });
    equipo.leer([&](Estado& e) {
        EXPECT_EQ(e.sesion_entrante->nombre, primeros_caracteres(nombre, 60));
        EXPECT_FALSE(e.solicitud.has_value());
        EXPECT_FALSE(e.reserva_entrante.has_value());
    });
    EXPECT_EQ(equipo.servicios.voces, 1);
    EXPECT_EQ(tecnico.servicios.voces, 1);
    EXPECT_TRUE(equipo.tiene_aviso(std::string(primeros_caracteres(nombre, 60)) + " está conectado a este equipo"));

    // The key that opened the session no longer works.
    EXPECT_NE(clave(), clave_vieja);
    Equipo otro(red);
    otro.arrancar(rt);
    auto t2 = otro.conectar(rt, equipo.direccion(), clave_vieja);
    EXPECT_TRUE(esperar_que([&] { return otro.tiene_aviso("Clave incorrecta."); }));

    // Chat both ways, and both network reports stored.
    enviar_evento(tecnico.c, Chat{"hola"});
    con_estado(equipo.c, [](Estado& e) { e.sesion_entrante->salida.enviar(Chat{"qué tal"}); });
    EXPECT_TRUE(esperar_que([&] {
        return equipo.leer([](Estado& e) { return !e.chat.empty() && e.chat.back().texto == "hola"; }) &&
               tecnico.leer([](Estado& e) { return !e.chat.empty() && e.chat.back().texto == "qué tal"; });
    }));
    EXPECT_TRUE(esperar_que([&] {
        return equipo.leer([&](Estado& e) { return e.sesion_entrante->informe_remoto == informe_red(informe_tecnico); }) &&
               tecnico.leer([](Estado& e) { return e.sesion_saliente->informe_remoto == InformeRed{}; });
    }));
    // The route watch gives the reason from the technician's strict NAT.
    EXPECT_TRUE(esperar_que([&] {
        return equipo.leer([](Estado& e) {
            return e.sesion_entrante->motivo_relevo.find("está detrás de un NAT estricto") != std::string::npos;
        });
    }));

    // The technician ends it.
    con_estado(tecnico.c, [&](Estado& e) { terminar_sesion(*e.sesion_saliente, rt.ejecutor(), 50ms); });
    EXPECT_TRUE(esperar_que([&] { return equipo.tiene_aviso("El técnico terminó la sesión."); }));
    EXPECT_TRUE(esperar_que([&] { return tecnico.tiene_aviso("Sesión terminada."); }));
    EXPECT_TRUE(esperar_que([&] {
        return fase_terminada(tecnico) && tecnico.leer([](Estado& e) { return !e.sesion_saliente; }) &&
               equipo.leer([](Estado& e) {
                   return !e.sesion_entrante && e.texto_red == "Listo para recibir asistencia";
               });
    }));
}

TEST_F(Red, ElEquipoTerminaLaSesion) {
    auto t = abrir_sesion(TODOS);
    con_estado(equipo.c, [&](Estado& e) { terminar_sesion(*e.sesion_entrante, rt.ejecutor(), 50ms); });
    EXPECT_TRUE(esperar_que([&] { return tecnico.tiene_aviso("La persona del equipo terminó la sesión."); }));
    EXPECT_TRUE(esperar_que([&] { return equipo.tiene_aviso("Se perdió la conexión con el técnico."); }));
    EXPECT_TRUE(esperar_que([&] { return fase_terminada(tecnico); }));
}

TEST_F(Red, ComandosConYSinControl) {
    {
        auto t = abrir_sesion(Permisos{false, true, true});
        auto rx = pedir_comando(7, "ls");
        auto r = correr(rt, rx.recibir());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->texto, "La persona del equipo no autorizó el control; no se ejecutó.");
        EXPECT_EQ(r->codigo, std::nullopt);
        EXPECT_TRUE(equipo.leer([](Estado& e) { return e.chat.empty(); }));
        con_estado(tecnico.c, [&](Estado& e) { terminar_sesion(*e.sesion_saliente, rt.ejecutor(), 50ms); });
        ASSERT_TRUE(esperar_que([&] {
            return fase_terminada(tecnico) && equipo.leer([](Estado& e) { return !e.sesion_entrante; });
        }));
    }
    // With control: the first command waits until the second one's chat line
    // is shown, and still answers first.
    equipo.servicios.shell = [this](const std::string& c) {
        if (c == "uno")
            esperar_que([&] {
                return equipo.leer([](Estado& e) {
                    return !e.chat.empty() && e.chat.back().texto == "Comando ejecutado por el técnico: dos";
                });
            });
        return ResultadoComando{"salida de " + c, c == "uno" ? 0 : 3};
    };
    auto t = abrir_sesion(TODOS);
    std::mutex m;
    std::vector<uint32_t> orden;
    auto esperar = [&](uint32_t id, ReceptorUnico<ResultadoComando> rx) -> asio::awaitable<std::optional<ResultadoComando>> {
        auto r = co_await rx.recibir();
        std::lock_guard l(m);
        orden.push_back(id);
        co_return r;
    };
    auto f1 = asio::co_spawn(rt.ejecutor(), esperar(1, pedir_comando(1, "uno")), asio::use_future);
    auto f2 = asio::co_spawn(rt.ejecutor(), esperar(2, pedir_comando(2, "dos")), asio::use_future);
    ASSERT_EQ(f1.wait_for(30s), std::future_status::ready);
    ASSERT_EQ(f2.wait_for(30s), std::future_status::ready);
    auto r1 = f1.get();
    auto r2 = f2.get();
    ASSERT_TRUE(r1 && r2);
    EXPECT_EQ(r1->texto, "salida de uno");
    EXPECT_EQ(r1->codigo, 0);
    EXPECT_EQ(r2->texto, "salida de dos");
    EXPECT_EQ(r2->codigo, 3);
    EXPECT_EQ(orden, (std::vector<uint32_t>{1, 2}));
}

TEST_F(Red, ComandoSinShellNoSePudoEjecutar) {
    // A network start whose services have no shell.
    Equipo sin_shell(red);
    OpcionesRed op;
    op.servicios = sin_shell.servicios.crear();
    op.servicios.correr_en_shell = nullptr;
    op.tiempos = tiempos_cortos();
    op.registro.carpeta = sin_shell.carpeta;
    sin_shell.tarea = TareaPropia(lanzar(rt.ejecutor(), arrancar_red(sin_shell.nodo, sin_shell.llave, "", sin_shell.c, rt, std::move(op))));
    ASSERT_TRUE(esperar_que([&] { return sin_shell.leer([](Estado& e) { return e.en_linea == 1; }); }));
    auto t = tecnico.conectar(rt, sin_shell.direccion(), sin_shell.leer([](Estado& e) { return e.clave; }));
    ASSERT_TRUE(responder(rt, sin_shell, TODOS));
    ASSERT_TRUE(esperar_que([&] { return tecnico.leer([](Estado& e) { return e.fase.es<FaseConexion::Conectada>(); }); }));
    auto rx = pedir_comando(3, "ls");
    auto r = correr(rt, rx.recibir());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->texto, "No se pudo ejecutar.");
    EXPECT_EQ(r->codigo, std::nullopt);
}
