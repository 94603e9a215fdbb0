#include "dobles/conexion_solo_cierre.hpp"
#include "dobles/contexto_falso.hpp"
#include "estado/estado.hpp"

#include "apoyo/entorno.hpp"
#include "asincronia/cola.hpp"
#include "estado/tiempo.hpp"
#include "nodo/nodo.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace brinvel;
namespace asio = boost::asio;

namespace {

using nodo::ConexionSoloCierre;
using prueba::ContextoFalso;

struct Prueba {
    std::shared_ptr<ContextoFalso> contexto = std::make_shared<ContextoFalso>();
    Compartido c{estado_inicial(std::chrono::steady_clock::now()), contexto};
    Prueba() { contexto->compartido = &c; }
};

template <class T>
T correr(asio::io_context& io, asio::awaitable<T> a) {
    auto f = asio::co_spawn(io, std::move(a), asio::use_future);
    io.restart();
    io.run();
    return f.get();
}

std::string repetir(std::string_view s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

}  // namespace

TEST(Estado, ValoresIniciales) {
    const auto ahora = std::chrono::steady_clock::now();
    const Estado e = estado_inicial(ahora);
    EXPECT_EQ(e.equipo.texto_red, "Iniciando…");
    EXPECT_EQ(e.equipo.en_directorio, EnDirectorio::Activando);
    EXPECT_EQ(e.equipo.en_linea, 2);
    EXPECT_TRUE(e.sesiones.fase.es<FaseConexion::Inactiva>());
    EXPECT_EQ(e.equipo.clave.size(), 6u);
    EXPECT_EQ(e.equipo.clave_creada, ahora);
    ASSERT_TRUE(e.vista.imagen_remota);
    EXPECT_FALSE(e.vista.imagen_remota->imagen.has_value());
    EXPECT_FALSE(e.sesiones.solicitud || e.sesiones.sesion_entrante || e.sesiones.sesion_saliente || e.equipo.codigo ||
                 e.equipo.direccion || e.equipo.nodo);
    // Two states never share the remote picture.
    EXPECT_NE(estado_inicial(ahora).vista.imagen_remota, e.vista.imagen_remota);
}

TEST(Estado, GenerarClaveReemplazaYSella) {
    Estado e = estado_inicial(std::chrono::steady_clock::now());
    const std::string vieja = e.equipo.clave;
    const auto despues = std::chrono::steady_clock::now() + std::chrono::seconds(600);
    generar_clave(e, despues);
    EXPECT_NE(e.equipo.clave, vieja);
    EXPECT_EQ(e.equipo.clave_creada, despues);
}

TEST(Estado, ChatRecibido) {
    struct Caso {
        std::string texto, guardado;
    } casos[] = {
        {std::string(5000, 'a'), std::string(4000, 'a')},
        {repetir("ñ", 4000), repetir("ñ", 4000)},
        {repetir("ñ", 4001), repetir("ñ", 4000)},
        {repetir("😀", 4100), repetir("😀", 4000)},
        {"", ""},
        {"hola", "hola"},
    };
    Prueba p;
    uint32_t n = 0;
    for (const auto& caso : casos) {
        agregar_mensaje_chat(p.c, caso.texto);
        ++n;
        con_estado(p.c, [&](Estado& e) {
            ASSERT_EQ(e.mensajes.chat.size(), n);
            EXPECT_EQ(e.mensajes.chat.back().texto, caso.guardado);
            EXPECT_FALSE(e.mensajes.chat.back().propio);
            EXPECT_EQ(e.mensajes.chat.back().hora.size(), 5u);
            EXPECT_EQ(e.mensajes.chat.back().hora[2], ':');
            EXPECT_EQ(e.mensajes.no_leidos, n);
        });
    }
    // The first line is drawn at once; the others of the burst share frames
    // asked for within the chat's interval, never more than one per line.
    EXPECT_GE(p.contexto->repintados, 1);
    EXPECT_LE(p.contexto->repintados + p.contexto->repintados_tras, static_cast<int>(n));
    for (auto espera : p.contexto->tomar_esperas()) EXPECT_LE(espera, REPINTADO_CHAT);
}

// A lone line is not held back for the flood limit: it asks for a frame at
// once, like every line after a quiet interval.
TEST(Estado, UnaLineaSolaSeDibujaEnSeguida) {
    Prueba p;
    agregar_mensaje_chat(p.c, "hola");
    EXPECT_EQ(p.contexto->repintados, 1);
    EXPECT_EQ(p.contexto->repintados_tras, 0);
}

TEST(Estado, ElChatGuardaSusUltimasLineas) {
    Prueba p;
    const size_t total = MAXIMO_LINEAS_CHAT + 250;
    for (size_t i = 0; i < total; ++i) agregar_mensaje_chat(p.c, std::to_string(i));
    con_estado(p.c, [&](Estado& e) {
        ASSERT_EQ(e.mensajes.chat.size(), MAXIMO_LINEAS_CHAT);
        EXPECT_EQ(e.mensajes.chat.front().texto, std::to_string(total - MAXIMO_LINEAS_CHAT));
        EXPECT_EQ(e.mensajes.chat.back().texto, std::to_string(total - 1));
        EXPECT_EQ(e.mensajes.no_leidos, total);
    });
}

TEST(Estado, UsoDeAccesoSellaSoloElPrimero) {
    prueba::EntornoAislado entorno;
    Prueba p;
    con_estado(p.c, [](Estado& e) {
        e.accesos = {Acceso{"k", "Ana", 1, 1, {}}, Acceso{"otra", "Beto", 2, 2, {}}, Acceso{"k", "Ana", 3, 3, {}}};
    });
    // No match: nothing changes, no file.
    registrar_uso_acceso(p.c, "nadie");
    EXPECT_FALSE(std::filesystem::exists(entorno.datos() / "accesos.json"));

    const uint64_t antes = ahora_unix();
    registrar_uso_acceso(p.c, "k");
    const auto accesos = con_estado(p.c, [](Estado& e) { return e.accesos; });
    EXPECT_GE(accesos[0].ultimo, antes);
    EXPECT_EQ(accesos[0].desde, 1u);
    EXPECT_EQ(accesos[2].ultimo, 3u);
    EXPECT_EQ(cargar_accesos(), accesos);
}

TEST(Estado, OlvidarIntentos) {
    Prueba p;
    con_estado(p.c, [](Estado& e) {
        e.equipo.intentos["llave:aa"].fallos = 2;
        e.equipo.intentos["ip:1.2.3.4"].fallos = 1;
    });
    olvidar_intentos(p.c, {"llave:bb", "ip:9.9.9.9"});
    EXPECT_EQ(con_estado(p.c, [](Estado& e) { return e.equipo.intentos.size(); }), 2u);
    EXPECT_EQ(p.contexto->repintados, 1);
    olvidar_intentos(p.c, {"llave:aa", "llave:aa"});
    con_estado(p.c, [](Estado& e) {
        EXPECT_EQ(e.equipo.intentos.size(), 1u);
        EXPECT_TRUE(e.equipo.intentos.contains("ip:1.2.3.4"));
    });
}

TEST(Estado, MarcarRecordadoGuardaElUltimo) {
    Prueba p;
    std::array<uint8_t, 32> k{};
    k[0] = 1;
    marcar_recordado(p.c, k, true);
    marcar_recordado(p.c, k, false);
    const auto pendiente = con_estado(p.c, [](Estado& e) { return e.sesiones.recordado_pendiente; });
    ASSERT_TRUE(pendiente);
    EXPECT_EQ(pendiente->first, "yr" + std::string(50, 'y'));  // the key's full address
    EXPECT_FALSE(pendiente->second);
}

TEST(Estado, AvisarEmpujaUnAviso) {
    Prueba p;
    const auto antes = std::chrono::steady_clock::now();
    avisar(p.c, "Listo", true);
    avisar(p.c, std::string("Falló"), false);
    con_estado(p.c, [&](Estado& e) {
        ASSERT_EQ(e.avisos.size(), 2u);
        EXPECT_EQ(e.avisos[0].texto, "Listo");
        EXPECT_TRUE(e.avisos[0].exito);
        EXPECT_GE(e.avisos[0].creado, antes);
        EXPECT_FALSE(e.avisos[1].exito);
    });
    EXPECT_EQ(p.contexto->repintados, 2);
}

// A request installed over a waiting one refuses the old one.
TEST(Estado, SolicitudNuevaRechazaLaAnterior) {
    Prueba p;
    asio::io_context io;
    auto [emisor1, receptor1] = una_vez<RespuestaSolicitud>();
    auto [emisor2, receptor2] = una_vez<RespuestaSolicitud>();
    std::array<uint8_t, 32> k{};
    k[3] = 3;
    instalar_solicitud(p.c, "Ana", "5qm-Emm-TLY-D8m", k, std::move(emisor1));
    instalar_solicitud(p.c, "Beto", "ABC-DEF-GHJ-KLM", k, std::move(emisor2));
    EXPECT_EQ(correr(io, receptor1.recibir()), std::nullopt);

    // The screen answers the waiting one through the stored sender.
    con_estado(p.c, [](Estado& e) {
        ASSERT_TRUE(e.sesiones.solicitud && e.sesiones.solicitud->respuesta);
        EXPECT_EQ(e.sesiones.solicitud->tecnico, "Beto");
        EXPECT_EQ(e.sesiones.solicitud->codigo, "ABC-DEF-GHJ-KLM");
        auto r = std::move(*e.sesiones.solicitud->respuesta);
        e.sesiones.solicitud->respuesta.reset();
        std::move(r).enviar(Permisos{true, false, true});
    });
    auto respuesta = correr(io, receptor2.recibir());
    ASSERT_TRUE(respuesta && *respuesta);
    EXPECT_EQ(**respuesta, (Permisos{true, false, true}));
}

// A new outgoing session empties the chat, zeroes the unread count, resets the
// assistant (its task aborted, its approvals refused) and drops the old session.
TEST(Estado, NuevaSesionSalienteReiniciaTodo) {
    Prueba p;
    asio::io_context io;
    auto [aprobacion, espera_aprobacion] = una_vez<std::optional<std::string>>();
    std::atomic<bool> abortada{false};
    auto [bloqueo, espera_bloqueo] = una_vez<int>();
    Tarea asistente =
        lanzar(io.get_executor(), [](ReceptorUnico<int> r, std::atomic<bool>& ab) -> asio::awaitable<void> {
            try {
                co_await r.recibir();
            } catch (const boost::system::system_error&) {
                ab = true;
            }
        }(std::move(espera_bloqueo), abortada));
    io.poll();

    auto [tarea_voz_vieja, espera_voz] = una_vez<int>();
    std::atomic<bool> voz_abortada{false};
    Sesion vieja;
    vieja.nombre = "vieja";
    vieja.voz.tareas.emplace_back(
        lanzar(io.get_executor(), [](ReceptorUnico<int> r, std::atomic<bool>& ab) -> asio::awaitable<void> {
            try {
                co_await r.recibir();
            } catch (const boost::system::system_error&) {
                ab = true;
            }
        }(std::move(espera_voz), voz_abortada)));
    io.poll();

    con_estado(p.c, [&](Estado& e) {
        e.sesiones.sesion_saliente = std::move(vieja);
        e.mensajes.chat = {MensajeChat{"hola", "10:00", false}};
        e.mensajes.no_leidos = 3;
        e.asistente.consola = {EntradaConsola{EntradaConsola::Pregunta{"¿qué pasa?"}}};
        e.asistente.herramientas_pendientes = {"t1"};
        e.asistente.comandos_manuales = {"ls"};
        e.asistente.aprobaciones_pendientes.emplace(7, std::move(aprobacion));
        e.asistente.contador_entradas = 9;
        e.asistente.ia_pensando = true;
        e.asistente.tarea_asistente = asistente;
        e.sesiones.fase = FaseConexion::Conectando{"Esperando que la persona del equipo acepte…"};
    });

    Sesion nueva;
    nueva.nombre = "Caja";
    std::vector<Pantalla> pantallas(2);
    pantallas[0].nombre = "Pantalla 1";
    modificar(p.c, [&](Estado& e) { colocar_sesion_saliente(e, std::move(nueva), pantallas); });

    con_estado(p.c, [&](Estado& e) {
        ASSERT_TRUE(e.sesiones.sesion_saliente);
        EXPECT_EQ(e.sesiones.sesion_saliente->nombre, "Caja");
        EXPECT_TRUE(e.mensajes.chat.empty());
        EXPECT_EQ(e.mensajes.no_leidos, 0u);
        EXPECT_TRUE(e.asistente.consola.empty() && e.asistente.herramientas_pendientes.empty() &&
                    e.asistente.comandos_manuales.empty());
        EXPECT_TRUE(e.asistente.aprobaciones_pendientes.empty());
        EXPECT_FALSE(e.asistente.conversacion || e.asistente.tarea_asistente);
        EXPECT_EQ(e.asistente.contador_entradas, 0u);
        EXPECT_FALSE(e.asistente.ia_pensando);
        EXPECT_TRUE(e.sesiones.fase.es<FaseConexion::Conectada>());
        EXPECT_EQ(e.sesiones.fase.texto(), nullptr);
        ASSERT_EQ(e.vista.pantallas_remotas.size(), 2u);
        EXPECT_EQ(e.vista.pantallas_remotas[0].nombre, "Pantalla 1");
    });
    EXPECT_EQ(correr(io, espera_aprobacion.recibir()), std::nullopt);
    io.restart();
    io.run();
    EXPECT_TRUE(abortada);
    EXPECT_TRUE(asistente.terminada());
    EXPECT_TRUE(voz_abortada);
}

TEST(Estado, EnviarEvento) {
    Prueba p;
    enviar_evento(p.c, Mensaje{FinSesion{}});  // no session: dropped

    auto [emisor, receptor] = cola<Mensaje>();
    con_estado(p.c, [&](Estado& e) {
        e.sesiones.sesion_saliente.emplace();
        e.sesiones.sesion_saliente->salida = emisor;
    });
    enviar_evento(p.c, Mensaje{Chat{"hola"}});
    auto m = receptor.intentar_recibir();
    ASSERT_TRUE(m);
    ASSERT_TRUE(std::holds_alternative<Chat>(*m));
    EXPECT_EQ(std::get<Chat>(*m).texto, "hola");
    EXPECT_EQ(p.contexto->repintados, 0);

    receptor.cerrar();
    enviar_evento(p.c, Mensaje{FinSesion{}});  // closed queue: dropped quietly
    EXPECT_FALSE(receptor.intentar_recibir());
}

// A failure while the lock is held leaves it usable, the state as it was left.
TEST(Estado, UnFalloConElCerrojoNoLoInutiliza) {
    Prueba p;
    EXPECT_THROW(modificar(p.c,
                           [](Estado& e) {
                               e.equipo.texto_red = "a medias";
                               throw std::runtime_error("fallo");
                           }),
                 std::runtime_error);
    std::thread otro([&] { EXPECT_EQ(con_estado(p.c, [](Estado& e) { return e.equipo.texto_red; }), "a medias"); });
    otro.join();
}

TEST(EstadoMuerte, BloquearDosVecesEnUnHilo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Prueba p;
            auto g = bloquear_estado(p.c);
            modificar(p.c, [](Estado&) {});
        },
        "ya lo tiene bloqueado");
}

TEST(EstadoMuerte, SoltarEnOtroHilo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Prueba p;
            auto g = std::make_unique<GuardiaEstado>(*p.c.estado);
            std::thread([&] { g.reset(); }).join();
        },
        "otro hilo");
}

// Ending a session queues FinSesion and closes the connection a moment later
// with code 0 and "fin"; the record stays until the session's task removes it,
// and a second press queues and closes once more, also on a closed queue.
TEST(Estado, TerminarSesion) {
    Prueba p;
    asio::io_context io;
    auto conexion = std::make_shared<ConexionSoloCierre>();
    auto [emisor, receptor] = cola<Mensaje>();
    con_estado(p.c, [&](Estado& e) {
        e.sesiones.sesion_entrante.emplace();
        e.sesiones.sesion_entrante->conexion = conexion;
        e.sesiones.sesion_entrante->salida = emisor;
    });
    const auto espera = std::chrono::milliseconds(20);
    con_estado(p.c, [&](Estado& e) { terminar_sesion(*e.sesiones.sesion_entrante, io.get_executor(), espera); });
    auto m = receptor.intentar_recibir();
    ASSERT_TRUE(m);
    EXPECT_TRUE(std::holds_alternative<FinSesion>(*m));
    EXPECT_TRUE(conexion->vistos().empty());  // not before the wait
    io.run();
    EXPECT_EQ(conexion->vistos(), (std::vector<std::pair<uint64_t, std::string>>{{0, "fin"}}));
    EXPECT_TRUE(con_estado(p.c, [](Estado& e) { return e.sesiones.sesion_entrante.has_value(); }));

    receptor.cerrar();
    con_estado(p.c, [&](Estado& e) { terminar_sesion(*e.sesiones.sesion_entrante, io.get_executor(), espera); });
    EXPECT_FALSE(receptor.intentar_recibir());
    io.restart();
    io.run();
    EXPECT_EQ(conexion->vistos().size(), 2u);
}
