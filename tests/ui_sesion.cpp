// Frames and actions of the session screens drawn headless: the request
// dialog's answer path, "Cancelar", the helped side's bar, the chat, the
// tools menu's file sends and the remote view's input.
#include "ui/actualizar.hpp"
#include "ui/barra_equipo.hpp"
#include "ui/barra_tecnico.hpp"
#include "ui/chat.hpp"
#include "ui/conectar.hpp"

#include "apoyo/app_sin_ventana.hpp"
#include "apoyo/limite_archivo.hpp"
#include "apoyo/nodo_apoyo.hpp"
#include "apoyo/textos_dibujados.hpp"
#include "directorio/codigos.hpp"
#include "dobles/nodo_falso.hpp"
#include "estado/llaves.hpp"

#include <GLFW/glfw3.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace brinvel {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

LlavePublica llave_de(uint8_t n) {
    std::array<uint8_t, 32> semilla;
    semilla.fill(n);
    return LlaveSecreta(semilla).publica();
}

// Whether a one-shot got a value, running its receiver to the end.
std::optional<RespuestaSolicitud> recibir(ReceptorUnico<RespuestaSolicitud>& r) {
    boost::asio::io_context io;
    std::optional<RespuestaSolicitud> valor;
    boost::asio::co_spawn(
        io,
        [&]() -> boost::asio::awaitable<void> {
            auto v = co_await r.recibir();
            if (v) valor = *v;
        },
        boost::asio::detached);
    io.run();
    return valor;
}

std::shared_ptr<TexturaUi> textura_falsa() {
    return std::make_shared<prueba::TexturaFalsa>("pantalla-remota", 1280, 720, std::make_shared<std::atomic<int>>(0));
}

class SesionTest : public ::testing::Test, protected prueba::AppSinVentana {
protected:
    SesionTest() { ventana.reportado.tamano_interior = ImVec2(1280, 800); }
    void cuadro(ImVec2 raton = ImVec2(-FLT_MAX, -FLT_MAX)) {
        ImGui::GetIO().MousePos = raton;
        AppSinVentana::cuadro();
    }
    // A pending request of `n`'s key made at `creada`, with its receiver.
    ReceptorUnico<RespuestaSolicitud> solicitar(uint8_t n, Instante creada, const std::string& tecnico = "Ana") {
        auto [emisor, receptor] = una_vez<RespuestaSolicitud>();
        modificar(app->compartido, [&, e = std::move(emisor)](Estado& est) mutable {
            Solicitud s;
            s.respuesta = std::move(e);
            s.tecnico = tecnico;
            s.codigo = "abc-def-ghi-jkm";
            s.creada = creada;
            s.llave = llave_de(n).bytes;
            est.sesiones.solicitud = std::move(s);
        });
        return std::move(receptor);
    }
    std::vector<Acceso> accesos() {
        return con_estado(app->compartido, [](Estado& e) { return e.accesos; });
    }

    const DecisionSolicitud ACEPTAR{DecisionSolicitud::Tipo::Aceptada, Permisos{true, true, false}};
};

TEST_F(SesionTest, LaRespuestaVaSoloALaSolicitudVista) {
    auto t0 = std::chrono::steady_clock::now();
    // The same request, still waiting: remembered and answered once.
    {
        auto r = solicitar(1, t0);
        auto vista = preparar_solicitud(*app);
        ASSERT_TRUE(vista);
        EXPECT_THAT(ventana.tomar(), ElementsAre("desminimizar", "enfocar", "atencion"));
        app->casillas_solicitud.recordar = true;
        aplicar_decision_solicitud(*app, *vista, ACEPTAR);
        ASSERT_EQ(accesos().size(), 1u);
        EXPECT_EQ(cargar_accesos().size(), 1u);
        EXPECT_EQ(recibir(r), RespuestaSolicitud(ACEPTAR.permisos));
        // Answered: a second decision (even "Aceptar" with "Recordar") changes nothing.
        EXPECT_FALSE(preparar_solicitud(*app).has_value());
        modificar(app->compartido, [](Estado& e) { e.accesos.clear(); });
        app->casillas_solicitud.recordar = true;
        aplicar_decision_solicitud(*app, *vista, ACEPTAR);
        EXPECT_TRUE(accesos().empty());
    }
    // Replaced by another technician's request before the answer.
    {
        auto r1 = solicitar(2, t0 + 1s);
        auto vista = preparar_solicitud(*app);
        ventana.tomar();
        app->casillas_solicitud = CasillasSolicitud{false, false, false, true};
        auto r2 = solicitar(3, t0 + 2s, "Beto");
        aplicar_decision_solicitud(*app, *vista, ACEPTAR);
        EXPECT_TRUE(accesos().empty());
        EXPECT_TRUE(con_estado(app->compartido, [](Estado& e) { return e.sesiones.solicitud->respuesta.has_value(); }));
        auto nueva = preparar_solicitud(*app);
        ASSERT_TRUE(nueva);
        EXPECT_EQ(nueva->tecnico, "Beto");
        EXPECT_TRUE(app->casillas_solicitud.control && app->casillas_solicitud.archivos &&
                    app->casillas_solicitud.portapapeles && !app->casillas_solicitud.recordar);
        EXPECT_THAT(ventana.tomar(), ElementsAre("desminimizar", "enfocar", "atencion"));
    }
    // The same key asking again later: a new request, not the one seen.
    {
        auto r1 = solicitar(4, t0 + 3s);
        auto vista = preparar_solicitud(*app);
        auto r2 = solicitar(4, t0 + 4s);
        app->casillas_solicitud.recordar = true;
        aplicar_decision_solicitud(*app, *vista, ACEPTAR);
        EXPECT_TRUE(accesos().empty());
        EXPECT_TRUE(con_estado(app->compartido, [](Estado& e) { return e.sesiones.solicitud->respuesta.has_value(); }));
    }
    // Gone (expired or withdrawn): nothing.
    {
        auto r = solicitar(5, t0 + 5s);
        auto vista = preparar_solicitud(*app);
        modificar(app->compartido, [](Estado& e) { e.sesiones.solicitud.reset(); });
        app->casillas_solicitud.recordar = true;
        aplicar_decision_solicitud(*app, *vista, ACEPTAR);
        EXPECT_TRUE(accesos().empty());
    }
}

TEST_F(SesionTest, UnaSolicitudQueVenceNoCallaALaSiguiente) {
    auto r1 = solicitar(1, std::chrono::steady_clock::now());
    preparar_solicitud(*app);
    preparar_solicitud(*app);
    EXPECT_THAT(ventana.tomar(), ElementsAre("desminimizar", "enfocar", "atencion"));
    modificar(app->compartido, [](Estado& e) { e.sesiones.solicitud.reset(); });  // expired unanswered
    EXPECT_FALSE(preparar_solicitud(*app));
    auto r2 = solicitar(1, std::chrono::steady_clock::now() + 1s);
    EXPECT_TRUE(preparar_solicitud(*app));
    EXPECT_THAT(ventana.tomar(), ElementsAre("desminimizar", "enfocar", "atencion"));
}

TEST_F(SesionTest, LaSolicitudDeMuestraSeQuedaYRecuerdaEnMemoria) {
    modificar(app->compartido, [](Estado& e) {
        Solicitud s;
        s.tecnico = "Muestra";
        s.creada = std::chrono::steady_clock::now();
        s.llave = llave_de(9).bytes;
        e.sesiones.solicitud = std::move(s);
    });
    cuadro();
    auto vista = preparar_solicitud(*app);
    ASSERT_TRUE(vista);
    app->casillas_solicitud.recordar = true;
    aplicar_decision_solicitud(*app, *vista, ACEPTAR);
    EXPECT_EQ(accesos().size(), 1u);
    EXPECT_TRUE(preparar_solicitud(*app).has_value());
    cuadro();
}

TEST_F(SesionTest, CancelarLimpiaTodoEnUnaSolaRetencion) {
    Runtime rt{1};
    app->conectar.tarea_conexion = lanzar(rt.ejecutor(), []() -> boost::asio::awaitable<void> {
        boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, 1h);
        co_await t.async_wait(boost::asio::use_awaitable);
    }());
    Tarea tarea = *app->conectar.tarea_conexion;
    modificar(app->compartido, [](Estado& e) {
        Sesion s;
        s.nombre = "CAJA";
        e.sesiones.sesion_saliente = std::move(s);
        e.sesiones.fase = FaseConexion::Conectando{"Buscando el equipo…"};
        e.vista.textura_remota = textura_falsa();
        e.vista.pantallas_remotas = {Pantalla{"", 1920, 1080, true}};
        e.vista.pantalla_elegida = 1;
        e.vista.ancho_remoto = 1920;
        e.vista.alto_remoto = 1080;
        e.vista.puntero_remoto = std::make_pair(0.5f, 0.5f);
    });
    auto lienzo = con_estado(app->compartido, [](Estado& e) { return e.vista.imagen_remota; });
    // Every repaint after the lock sees all of it cleared at once.
    int vistas = 0;
    ui->compartido = &app->compartido;
    ui->al_repintar = [&] {
        con_estado(app->compartido, [&](Estado& e) {
            ++vistas;
            EXPECT_FALSE(e.sesiones.sesion_saliente);
            EXPECT_FALSE(e.vista.textura_remota);
            EXPECT_TRUE(e.vista.pantallas_remotas.empty());
            EXPECT_EQ(e.sesiones.fase, FaseConexion{});
            EXPECT_NE(e.vista.imagen_remota, lienzo);
            EXPECT_EQ(e.vista.pantalla_elegida + e.vista.ancho_remoto + e.vista.alto_remoto, 0u);
            EXPECT_FALSE(e.vista.puntero_remoto);
            EXPECT_EQ(e.sesiones.intento_conexion, 1u);
        });
    };
    cancelar_conexion(app->conectar, app->compartido);
    EXPECT_EQ(vistas, 1);
    EXPECT_FALSE(app->conectar.tarea_conexion);
    auto limite = std::chrono::steady_clock::now() + 10s;
    while (!tarea.terminada() && std::chrono::steady_clock::now() < limite) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(tarea.terminada());
    ui->al_repintar = nullptr;
}

TEST_F(SesionTest, QuitarAccesoQueNoLlegaAlDiscoLoDice) {
    const std::string llave = direccion_de_llave(llave_de(1));
    modificar(app->compartido, [&](Estado& e) {
        e.accesos = {Acceso{llave, "Ana", 1, 1, {}}, Acceso{direccion_de_llave(llave_de(2)), "Beto", 1, 1, {}}};
        ASSERT_TRUE(guardar_accesos(e.accesos));
    });
    {
        prueba::LimiteArchivo limite(0);
        quitar_acceso_recordado(entorno_ui(), llave);
    }
    auto avisos = con_estado(app->compartido, [](Estado& e) { return e.avisos; });
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0].texto, AVISO_ACCESO_NO_GUARDADO);
    EXPECT_FALSE(avisos[0].exito);
    EXPECT_EQ(cargar_accesos().size(), 2u);  // the disk still has it
    EXPECT_EQ(accesos().size(), 1u);         // this run does not

    quitar_acceso_recordado(entorno_ui(), direccion_de_llave(llave_de(2)));
    avisos = con_estado(app->compartido, [](Estado& e) { return e.avisos; });
    ASSERT_EQ(avisos.size(), 2u);
    EXPECT_EQ(avisos[1].texto, AVISO_ACCESO_QUITADO);
    EXPECT_TRUE(avisos[1].exito);
    EXPECT_TRUE(cargar_accesos().empty());
}

TEST_F(SesionTest, ChatDelLadoAyudado) {
    auto [emisor, receptor] = cola<Mensaje>();
    modificar(app->compartido, [&, em = std::move(emisor)](Estado& e) mutable {
        Sesion s;
        s.nombre = "Ana";
        s.inicio = std::chrono::steady_clock::now();
        s.salida = std::move(em);
        e.sesiones.sesion_entrante = std::move(s);
        e.mensajes.no_leidos = 3;
    });
    app->chat.texto_chat = "   ";
    enviar_chat(app->chat, app->compartido);
    EXPECT_EQ(app->chat.texto_chat, "   ");
    EXPECT_FALSE(receptor.intentar_recibir());
    app->chat.texto_chat = "  hola  ";
    enviar_chat(app->chat, app->compartido);
    EXPECT_EQ(receptor.intentar_recibir(), Mensaje(Chat{"hola"}));
    auto chat = con_estado(app->compartido, [](Estado& e) { return e.mensajes.chat; });
    ASSERT_EQ(chat.size(), 1u);
    EXPECT_EQ(chat[0].texto, "hola");
    EXPECT_TRUE(chat[0].propio);
    cuadro();  // the compact bar draws the list
    EXPECT_EQ(con_estado(app->compartido, [](Estado& e) { return e.mensajes.no_leidos; }), 0u);
}

// A line received on the helped side shows in the frames its arrival asks
// for, also when the list is full and must scroll to it: the program does not
// wait for some later repaint to bring it into view.
TEST_F(SesionTest, UnaLineaRecibidaSeVeEnLosCuadrosQuePide) {
    modificar(app->compartido, [&](Estado& e) {
        Sesion s;
        s.nombre = "Ana";
        s.inicio = std::chrono::steady_clock::now();
        e.sesiones.sesion_entrante = std::move(s);
        // Enough earlier lines to fill the list (put there, not received now).
        for (int i = 0; i < 60; ++i)
            e.mensajes.chat.push_back(MensajeChat{"linea " + std::to_string(i), "10:00", false});
    });
    for (int i = 0; i < 5; ++i) cuadro();
    ASSERT_TRUE(prueba::hay_texto("linea 59"));

    // The window loop draws a frame for each repaint asked for at once.
    int atendidos = ui->repintados;
    agregar_mensaje_chat(app->compartido, "la nueva");
    for (int cuadros = 0; cuadros < 10 && ui->repintados > atendidos; ++cuadros) {
        atendidos = ui->repintados;
        cuadro();
    }
    auto nueva = prueba::buscar_texto("la nueva");
    auto campo = prueba::buscar_texto("Mensaje");
    ASSERT_TRUE(campo) << "no se ve el campo";
    ASSERT_TRUE(nueva) << "la línea nueva no está a la vista";
    EXPECT_LE(nueva->caja.Max.y, campo->caja.Min.y) << "la línea quedó debajo de la vista";
}

TEST_F(SesionTest, ArchivosElegidosUnEnvioCadaUno) {
    std::vector<std::string> enviados;
    std::shared_ptr<nodo::Conexion> usada;
    app->servicios.enviar_archivo = [&](std::shared_ptr<nodo::Conexion> c, std::filesystem::path r) {
        usada = c;
        enviados.push_back(r.string());
    };
    app->servicios.selector_archivos = [](unsigned long) {
        return EleccionArchivos(std::vector<std::string>{"/a/uno", "/b/dos", "/c/tres"});
    };
    Runtime rt{1};
    auto red = nodo::RedFalsa::crear(rt.ejecutor());
    auto yo = red->nodo(nodo::prueba::secreto_nuevo(), {nodo::prueba::ALPN});
    auto otro = red->nodo(nodo::prueba::secreto_nuevo(), {nodo::prueba::ALPN});
    auto par = nodo::prueba::correr(rt.ejecutor(), nodo::prueba::conectar(*yo, *otro));
    enviar_archivos_elegidos(entorno_ui(), app->servicios, par.a);
    EXPECT_EQ(enviados, (std::vector<std::string>{"/a/uno", "/b/dos", "/c/tres"}));
    EXPECT_EQ(usada, par.a);

    enviados.clear();
    app->servicios.selector_archivos = [](unsigned long) { return EleccionArchivos(std::vector<std::string>{}); };
    enviar_archivos_elegidos(entorno_ui(), app->servicios, par.a);
    EXPECT_TRUE(enviados.empty());
    EXPECT_TRUE(con_estado(app->compartido, [](Estado& e) { return e.avisos.empty(); }));
    app->servicios.selector_archivos = [](unsigned long) { return EleccionArchivos(); };
    enviar_archivos_elegidos(entorno_ui(), app->servicios, par.a);
    auto avisos = con_estado(app->compartido, [](Estado& e) { return e.avisos; });
    ASSERT_EQ(avisos.size(), 1u);
    EXPECT_EQ(avisos[0].texto, "No se pudo abrir el selector de archivos.");
}

TEST_F(SesionTest, LaVistaRemotaMandaElClicAlEquipo) {
    auto [emisor, receptor] = cola<Mensaje>();
    modificar(app->compartido, [&, em = std::move(emisor)](Estado& e) mutable {
        Sesion s;
        s.nombre = "CAJA";
        s.inicio = std::chrono::steady_clock::now();
        s.salida = std::move(em);
        s.permisos = Permisos{true, true, true};
        e.sesiones.sesion_saliente = std::move(s);
        e.sesiones.fase = FaseConexion::Conectada{};
        e.vista.textura_remota = textura_falsa();
        e.vista.ancho_remoto = 1280;
        e.vista.alto_remoto = 720;
    });
    ImVec2 centro(640, 44 + (800 - 44) / 2.0f);
    cuadro(centro);
    cuadro(centro);
    EventoEntrada pulsar;
    pulsar.tipo = EventoEntrada::Tipo::Boton;
    pulsar.boton = GLFW_MOUSE_BUTTON_LEFT;
    pulsar.pulsado = true;
    pulsar.posicion = centro;
    EventoEntrada soltar = pulsar;
    soltar.pulsado = false;
    ventana.entradas = {pulsar, soltar};
    cuadro(centro);
    ventana.entradas.clear();
    std::vector<Mensaje> recibidos;
    while (auto m = receptor.intentar_recibir()) recibidos.push_back(*m);
    ASSERT_EQ(recibidos.size(), 2u);
    const Boton* b = std::get_if<Boton>(&recibidos[0]);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->pulsado);
    EXPECT_NEAR(b->x, 0.5f, 0.01f);
    EXPECT_NEAR(b->y, 0.5f, 0.01f);
    EXPECT_GT(ventana.cruces, 0);
}

}  // namespace
}  // namespace brinvel
