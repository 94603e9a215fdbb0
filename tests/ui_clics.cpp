// Every button and field of the screens, clicked as a person clicks: the
// pointer rests on the control, the button stays down 1, 3 or 8 frames at
// the frame loop's pacing, then comes up. Each row checks the effect its
// control has (a state change or a message sent to the other computer).
#include "ui/actualizar.hpp"
#include "ui/barra_tecnico.hpp"

#include "apoyo/app_sin_ventana.hpp"
#include "apoyo/esperar.hpp"
#include "apoyo/nodo_apoyo.hpp"
#include "apoyo/persona.hpp"
#include "apoyo/textos_dibujados.hpp"
#include "base/utf8.hpp"
#include "directorio/codigos.hpp"
#include "dobles/nodo_falso.hpp"
#include "dobles/ui_ventana_falsa.hpp"
#include "estado/accesos.hpp"
#include "estado/ajustes.hpp"
#include "estado/demo.hpp"
#include "estado/inicio_automatico.hpp"
#include "estado/llaves.hpp"
#include "estado/tiempo.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/tema.hpp"

#include <GLFW/glfw3.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <cmath>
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

// The fake window, with files being dragged over it when the test says so.
class VentanaConArrastre final : public ComandosVentana {
public:
    explicit VentanaConArrastre(prueba::VentanaFalsa& v) : v_(v) {}
    bool arrastre = false;

    EstadoVentana estado() const override { return v_.estado(); }
    void minimizar(bool si) override { v_.minimizar(si); }
    void maximizar(bool si) override { v_.maximizar(si); }
    void pantalla_completa(bool si) override { v_.pantalla_completa(si); }
    void redimensionable(bool si) override { v_.redimensionable(si); }
    void botones(bool c, bool mi, bool ma) override { v_.botones(c, mi, ma); }
    void tamano_interior(ImVec2 t) override { v_.tamano_interior(t); }
    void tamano_minimo(ImVec2 t) override { v_.tamano_minimo(t); }
    void posicion_exterior(ImVec2 p) override { v_.posicion_exterior(p); }
    void nivel(NivelVentana n) override { v_.nivel(n); }
    void enfocar() override { v_.enfocar(); }
    void pedir_atencion() override { v_.pedir_atencion(); }
    void capturar(ManejadorCaptura m) override { v_.capturar(std::move(m)); }
    const std::vector<EventoEntrada>& eventos() const override { return v_.eventos(); }
    void cursor_cruz() override { v_.cursor_cruz(); }
    bool arrastrando_archivos() const override { return arrastre; }

private:
    prueba::VentanaFalsa& v_;
};

struct Mesa;

struct Fila {
    const char* control;
    std::function<void(Mesa&)> preparar;
    std::function<void(Mesa&, int sostener)> accion;
    std::function<void(Mesa&)> efecto;  // the control's effect, with EXPECTs
};

struct Mesa : prueba::AppSinVentana {
    Mesa() {
        app->comandos = &comandos;  // the fake window, with dragging files when a row says so
        ventana.reportado.tamano_interior = ImVec2(880, 500);
        ventana.reportado.tamano_monitor = ImVec2(1440, 900);
        persona = std::make_unique<prueba::Persona>(*app, ventana);
    }
    ~Mesa() {
        persona.reset();
        modificar(app->compartido, [](Estado& e) {
            e.sesiones.sesion_saliente.reset();
            e.sesiones.sesion_entrante.reset();
        });
        app.reset();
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
            e.sesiones.sesion_saliente = std::move(s);
            e.sesiones.fase = FaseConexion::Conectada{};
            e.vista.pantallas_remotas = {Pantalla{"Display 1", 1920, 1080, true},
                                         Pantalla{"Display 2", 1280, 1024, false}};
        });
        persona->cuadros(3);
    }
    // The helped side's session with the technician of key `n`, its
    // messages kept in `salida`.
    void sesion_equipo(bool recordado) {
        rt = std::make_unique<Runtime>(1);
        red = nodo::RedFalsa::crear(rt->ejecutor());
        yo = red->nodo(nodo::prueba::secreto_nuevo(), {nodo::prueba::ALPN});
        otro = red->nodo(nodo::prueba::secreto_nuevo(), {nodo::prueba::ALPN});
        auto par = nodo::prueba::correr(rt->ejecutor(), nodo::prueba::conectar(*yo, *otro));
        ASSERT_TRUE(par.a);
        auto [emisor, receptor] = cola<Mensaje>();
        salida.emplace(std::move(receptor));
        std::string llave = direccion_de_llave(par.a->llave_remota().bytes);
        modificar(app->compartido, [&, em = std::move(emisor)](Estado& e) mutable {
            Sesion s;
            s.conexion = par.a;
            s.nombre = "Ana";
            s.inicio = std::chrono::steady_clock::now();
            s.salida = std::move(em);
            e.sesiones.sesion_entrante = std::move(s);
            if (recordado) e.accesos = {Acceso{llave, "Ana", ahora_unix(), ahora_unix(), Permisos{true, true, true}}};
        });
        persona->cuadros(3);
    }
    // A network node, so that the connect button is enabled.
    void con_nodo() {
        rt = std::make_unique<Runtime>(1);
        red = nodo::RedFalsa::crear(rt->ejecutor());
        yo = red->nodo(nodo::prueba::secreto_nuevo(), {nodo::prueba::ALPN});
        modificar(app->compartido, [&](Estado& e) { e.equipo.nodo = yo; });
    }
    // A request waiting for an answer, whose answer lands in `respuesta`.
    void solicitud() {
        auto [emisor, receptor] = una_vez<RespuestaSolicitud>();
        respuesta.emplace(std::move(receptor));
        std::array<uint8_t, 32> semilla;
        semilla.fill(7);
        instalar_solicitud(app->compartido, "Beto", "abc-def-ghi-jkm", LlaveSecreta(semilla).publica(),
                           std::move(emisor));
        persona->cuadros(3);
    }
    // Whether the answer came, and which.
    std::optional<RespuestaSolicitud> respondida() {
        boost::asio::io_context io;
        std::optional<RespuestaSolicitud> valor;
        boost::asio::co_spawn(
            io,
            [&]() -> boost::asio::awaitable<void> {
                auto v = co_await respuesta->recibir();
                if (v) valor = *v;
            },
            boost::asio::detached);
        io.run();
        return valor;
    }
    // `xdg-open` replaced by one that writes down what it was asked to open.
    void abridor_falso() {
        auto dir = entorno.raiz() / "bin";
        prueba::escribir(dir / "xdg-open", "#!/bin/sh\necho \"$1\" >> \"" + abiertos().string() + "\"\n");
        std::filesystem::permissions(dir / "xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        entorno.fijar("PATH", dir.string() + ":" + (path ? path : ""));
    }
    std::filesystem::path abiertos() const { return entorno.raiz() / "abiertos.txt"; }
    bool se_abrio(std::string_view que) {
        return prueba::esperar([&] { return prueba::leer(abiertos()).find(que) != std::string::npos; });
    }
    std::vector<Mensaje> mensajes() {
        std::vector<Mensaje> r;
        while (auto m = salida->intentar_recibir()) r.push_back(*m);
        return r;
    }

    VentanaConArrastre comandos{ventana};
    std::unique_ptr<prueba::Persona> persona;
    std::unique_ptr<Runtime> rt;
    std::shared_ptr<nodo::RedFalsa> red;
    std::shared_ptr<nodo::NodoFalso> yo, otro;
    std::optional<ReceptorCola<Mensaje>> salida;
    std::optional<ReceptorCola<bool>> microfono;
    std::optional<ReceptorUnico<RespuestaSolicitud>> respuesta;
    int selectores = 0;
};

// Clicks a drawn text; the row fails when it is not on screen.
std::function<void(Mesa&, int)> clic_en(std::string texto, size_t n = 0) {
    return [texto, n](Mesa& m, int sostener) { ASSERT_TRUE(m.persona->clic_en(texto, sostener, n)) << texto; };
}

// The naming window after a session, over a history of one computer.
void con_ventana_nombrar(Mesa& m) {
    m.app->ajustes.historial = {conexion_de_muestra(1, "CAJA-01")};
    m.app->historial.nombrar = std::make_pair(m.app->ajustes.historial[0].id, std::string("CAJA-01"));
    m.persona->cuadros(3);
    m.persona->escribir("Caja norte");
}

// The history window over one computer named "Caja".
void con_historial(Mesa& m) {
    m.app->ajustes.historial = {conexion_de_muestra(1, "CAJA-01", "Caja")};
    m.app->ventanas.historial = true;
    m.persona->cuadros(3);
}

// The history window renaming its only computer.
void con_historial_renombrando(Mesa& m) {
    con_historial(m);
    m.app->historial.renombrando = std::make_pair(m.app->ajustes.historial[0].id, std::string("Caja"));
    m.persona->cuadros(3);
    m.persona->escribir("Caja sur");
}

// A received file, done, and a send under way.
void con_transferencias(Mesa& m) {
    modificar(m.app->compartido, [&](Estado& e) {
        Transferencia recibido;
        recibido.nombre = "factura.pdf";
        recibido.tamano = recibido.hecho = 48200;
        recibido.recibido = recibido.terminado = true;
        recibido.ruta = m.entorno.raiz() / "factura.pdf";
        Transferencia enviado;
        enviado.nombre = "respaldo.zip";
        enviado.tamano = 5200000;
        enviado.hecho = 1950000;
        e.transferencias = {recibido, enviado};
    });
    m.persona->cuadros(3);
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
             EXPECT_FALSE(m.app->historial.nombrar);
             EXPECT_EQ(alias_guardado(), "Caja norte");
         }},
        {"nombrar: Omitir", con_ventana_nombrar, clic_en("Omitir"),
         [](Mesa& m) {
             EXPECT_FALSE(m.app->historial.nombrar);
             EXPECT_EQ(m.app->ajustes.historial[0].alias, "");
         }},
        {"nombrar: Enter", con_ventana_nombrar, [](Mesa& m, int s) { m.persona->tecla(GLFW_KEY_ENTER, s); },
         [](Mesa& m) {
             EXPECT_FALSE(m.app->historial.nombrar);
             EXPECT_EQ(alias_guardado(), "Caja norte");
         }},
        {"nombrar: Escape", con_ventana_nombrar, [](Mesa& m, int s) { m.persona->tecla(GLFW_KEY_ESCAPE, s); },
         [](Mesa& m) {
             EXPECT_FALSE(m.app->historial.nombrar);
             EXPECT_EQ(m.app->ajustes.historial[0].alias, "");
         }},
        // The history window's rename row.
        {"historial: Guardar", con_historial_renombrando, clic_en("Guardar"),
         [](Mesa& m) {
             EXPECT_FALSE(m.app->historial.renombrando);
             EXPECT_EQ(alias_guardado(), "Caja sur");
         }},
        {"historial: Cancelar", con_historial_renombrando, clic_en("Cancelar"),
         [](Mesa& m) {
             EXPECT_FALSE(m.app->historial.renombrando);
             EXPECT_EQ(m.app->ajustes.historial[0].alias, "Caja");
             EXPECT_TRUE(m.app->ventanas.historial);
         }},
        {"historial: Nombrar", con_historial, clic_en("Nombrar"),
         [](Mesa& m) {
             ASSERT_TRUE(m.app->historial.renombrando);
             EXPECT_EQ(m.app->historial.renombrando->second, "Caja");
         }},
        // The technician bar's naming strip.
        {"barra: Nombrar", [](Mesa& m) { m.sesion_tecnico(); }, clic_en("Nombrar"),
         [](Mesa& m) {
             ASSERT_TRUE(m.app->historial.renombrando);
             EXPECT_EQ(m.app->historial.renombrando->first, m.app->historial.id_sesion);
         }},
        {"barra: Guardar",
         [](Mesa& m) {
             m.sesion_tecnico();
             ASSERT_TRUE(m.persona->clic_en("Nombrar", 1));
             m.persona->escribir("Caja 2");
         },
         clic_en("Guardar"),
         [](Mesa& m) {
             EXPECT_FALSE(m.app->historial.renombrando);
             EXPECT_EQ(alias_guardado(), "Caja 2");
         }},
        // The home page.
        {"inicio: Conectar sin código",
         [](Mesa& m) {
             m.con_nodo();
             m.persona->cuadros(3);
         },
         clic_en("Conectar", prueba::Persona::ULTIMO),
         [](Mesa& m) { EXPECT_EQ(m.app->conectar.error_conexion, "Escriba el código del otro equipo."); }},
        {"inicio: campo del código", [](Mesa& m) { m.persona->cuadros(3); },
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en("Código o dirección del equipo", s));
             m.persona->escribir("abc-def");
         },
         [](Mesa& m) { EXPECT_EQ(m.app->conectar.campo_direccion, "abc-def"); }},
        {"inicio: campo de la clave", [](Mesa& m) { m.persona->cuadros(3); },
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en("Clave (vacía si el equipo le recordó)", s));
             m.persona->escribir("1234");
         },
         [](Mesa& m) { EXPECT_EQ(m.app->conectar.campo_clave, "1234"); }},
        {"inicio: reciente",
         [](Mesa& m) {
             m.app->ajustes.historial = {conexion_de_muestra(1, "CAJA-01", "Caja")};
             m.persona->cuadros(3);
         },
         clic_en("Caja"),
         [](Mesa& m) { EXPECT_EQ(m.app->conectar.campo_direccion, m.app->ajustes.historial[0].codigo); }},
        {"inicio: ver todo el historial",
         [](Mesa& m) {
             m.app->ajustes.historial = {conexion_de_muestra(1, "CAJA-01", "Caja")};
             m.app->historial.busqueda_historial = "otra";
             m.persona->cuadros(3);
         },
         clic_en("+"),
         [](Mesa& m) {
             EXPECT_TRUE(m.app->ventanas.historial);
             EXPECT_EQ(m.app->historial.busqueda_historial, "");
         }},
        {"inicio: Ajustes", [](Mesa& m) { m.persona->cuadros(3); }, clic_en(utf8(icono::AJUSTES)),
         [](Mesa& m) { EXPECT_TRUE(m.app->ventanas.ajustes); }},
        {"inicio: Ayuda", [](Mesa& m) { m.persona->cuadros(3); }, clic_en(utf8(icono::AYUDA)),
         [](Mesa& m) { EXPECT_TRUE(m.app->ventanas.ayuda); }},
        // The request dialog.
        {"solicitud: Aceptar", [](Mesa& m) { m.solicitud(); }, clic_en("Aceptar"),
         [](Mesa& m) {
             EXPECT_EQ(m.respondida(), RespuestaSolicitud(Permisos{true, true, true}));
         }},
        {"solicitud: Rechazar", [](Mesa& m) { m.solicitud(); }, clic_en("Rechazar"),
         [](Mesa& m) { EXPECT_EQ(m.respondida(), std::optional<RespuestaSolicitud>(RespuestaSolicitud())); }},
        {"solicitud: control", [](Mesa& m) { m.solicitud(); }, clic_en("Usar el ratón y el teclado"),
         [](Mesa& m) { EXPECT_FALSE(m.app->casillas_solicitud.control); }},
        {"solicitud: archivos", [](Mesa& m) { m.solicitud(); }, clic_en("Enviar y recibir archivos"),
         [](Mesa& m) { EXPECT_FALSE(m.app->casillas_solicitud.archivos); }},
        {"solicitud: portapapeles", [](Mesa& m) { m.solicitud(); }, clic_en("Copiar y pegar"),
         [](Mesa& m) { EXPECT_FALSE(m.app->casillas_solicitud.portapapeles); }},
        {"solicitud: Recordar acceso", [](Mesa& m) { m.solicitud(); }, clic_en("Recordar acceso de este técnico"),
         [](Mesa& m) { EXPECT_TRUE(m.app->casillas_solicitud.recordar); }},
        // The helped side's compact bar.
        {"equipo: Terminar sesión", [](Mesa& m) { m.sesion_equipo(false); }, clic_en("Terminar sesión"),
         [](Mesa& m) { EXPECT_EQ(m.mensajes(), std::vector<Mensaje>{FinSesion{}}); }},
        {"equipo: Quitar acceso recordado", [](Mesa& m) { m.sesion_equipo(true); }, clic_en("Quitar acceso recordado"),
         [](Mesa& m) { EXPECT_TRUE(con_estado(m.app->compartido, [](Estado& e) { return e.accesos.empty(); })); }},
        {"equipo: chat", [](Mesa& m) { m.sesion_equipo(false); },
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en("Mensaje", s));
             m.persona->escribir("hola");
             ASSERT_TRUE(m.persona->clic_en(utf8(icono::ENVIAR), s));
         },
         [](Mesa& m) { EXPECT_EQ(m.mensajes(), std::vector<Mensaje>{Chat{"hola"}}); }},
        // The technician bar.
        {"barra: Desconectar", [](Mesa& m) { m.sesion_tecnico(); }, clic_en("Desconectar"),
         [](Mesa& m) { EXPECT_EQ(m.mensajes(), std::vector<Mensaje>{FinSesion{}}); }},
        {"barra: micrófono", [](Mesa& m) { m.sesion_tecnico(); }, clic_en(utf8(icono::MICROFONO_CERRADO)),
         [](Mesa& m) {
             EXPECT_TRUE(con_estado(m.app->compartido,
                                    [](Estado& e) { return e.sesiones.sesion_saliente->voz.abierto->load(); }));
             EXPECT_EQ(m.microfono->intentar_recibir(), std::optional<bool>(true));
             EXPECT_FALSE(m.microfono->intentar_recibir());
         }},
        {"barra: Chat", [](Mesa& m) { m.sesion_tecnico(); }, clic_en("Chat"),
         [](Mesa& m) { EXPECT_TRUE(m.app->ventanas.chat); }},
        {"barra: Terminal", [](Mesa& m) { m.sesion_tecnico(); }, clic_en("Terminal · IA"),
         [](Mesa& m) { EXPECT_TRUE(m.app->ventanas.terminal); }},
        {"barra: acercar", [](Mesa& m) { m.sesion_tecnico(); }, clic_en("+"),
         [](Mesa& m) {
             EXPECT_EQ(m.app->vista.zoom.modo, ModoZoom::Fijo);
             EXPECT_GT(m.app->vista.zoom.factor.value_or(0), m.app->vista.zoom.escala_en_uso);
         }},
        {"barra: alejar", [](Mesa& m) { m.sesion_tecnico(); }, clic_en("\u2212"),
         [](Mesa& m) {
             EXPECT_EQ(m.app->vista.zoom.modo, ModoZoom::Fijo);
             EXPECT_LT(m.app->vista.zoom.factor.value_or(9), m.app->vista.zoom.escala_en_uso);
         }},
        {"barra: escala",
         [](Mesa& m) {
             m.sesion_tecnico();
             m.app->vista.zoom.modo = ModoZoom::Fijo;
             m.app->vista.zoom.factor = 2.0f;
             m.persona->cuadros(2);
         },
         clic_en("200 %"), [](Mesa& m) { EXPECT_EQ(m.app->vista.zoom.modo, ModoZoom::AjustarVentana); }},
        // The tools menu.
        {"menú: Enviar archivos",
         [](Mesa& m) {
             m.sesion_tecnico();
             m.app->servicios.selector_archivos = [&m](unsigned long) {
                 ++m.selectores;
                 return EleccionArchivos(std::vector<std::string>{});
             };
         },
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en("Herramientas ▾", s));
             ASSERT_TRUE(m.persona->clic_en("Enviar archivos…", s));
         },
         [](Mesa& m) { EXPECT_EQ(m.selectores, 1); }},
        {"menú: otra pantalla", [](Mesa& m) { m.sesion_tecnico(); },
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en("Herramientas ▾", s));
             ASSERT_TRUE(m.persona->clic_en("Pantalla: 1", s));
             ASSERT_TRUE(m.persona->clic_en("Pantalla 2 · 1280×1024", s));
         },
         [](Mesa& m) {
             EXPECT_EQ(m.mensajes(), std::vector<Mensaje>{ElegirPantalla{1}});
             EXPECT_EQ(con_estado(m.app->compartido, [](Estado& e) { return e.vista.pantalla_elegida; }), 1u);
         }},
        {"menú: la misma pantalla", [](Mesa& m) { m.sesion_tecnico(); },
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en("Herramientas ▾", s));
             ASSERT_TRUE(m.persona->clic_en("Pantalla: 1", s));
             ASSERT_TRUE(m.persona->clic_en("Pantalla 1 · 1920×1080 (principal)", s));
         },
         [](Mesa& m) {
             EXPECT_TRUE(m.mensajes().empty());
             EXPECT_EQ(con_estado(m.app->compartido, [](Estado& e) { return e.vista.pantalla_elegida; }), 0u);
         }},
        {"menú: resolución", [](Mesa& m) { m.sesion_tecnico(); },
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en("Herramientas ▾", s));
             ASSERT_TRUE(m.persona->clic_en("Resolución: Automática", s));
             ASSERT_TRUE(m.persona->clic_en("1280 px", s));
         },
         [](Mesa& m) {
             EXPECT_EQ(m.mensajes(), std::vector<Mensaje>{Resolucion{1280}});
             EXPECT_EQ(m.app->vista.resolucion, 1280u);
         }},
        {"menú: ajustar al ancho", [](Mesa& m) { m.sesion_tecnico(); },
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en("Herramientas ▾", s));
             ASSERT_TRUE(m.persona->clic_en("Escala: Ajustar a la ventana", s));
             ASSERT_TRUE(m.persona->clic_en("Ajustar al ancho", s));
         },
         [](Mesa& m) { EXPECT_EQ(m.app->vista.zoom.modo, ModoZoom::AjustarAncho); }},
        {"menú: escala fija", [](Mesa& m) { m.sesion_tecnico(); },
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en("Herramientas ▾", s));
             ASSERT_TRUE(m.persona->clic_en("Escala: Ajustar a la ventana", s));
             ASSERT_TRUE(m.persona->clic_en("150 %", s));
         },
         [](Mesa& m) {
             EXPECT_EQ(m.app->vista.zoom.modo, ModoZoom::Fijo);
             EXPECT_EQ(m.app->vista.zoom.factor, 1.5f);
         }},
        // The history window's rows.
        {"historial: volver a conectar", con_historial, clic_en("Caja"),
         [](Mesa& m) {
             EXPECT_FALSE(m.app->ventanas.historial);
             EXPECT_EQ(m.app->conectar.campo_direccion, m.app->ajustes.historial[0].codigo);
         }},
        {"historial: quitar", con_historial,
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en(utf8(icono::CERRAR), s, prueba::Persona::ULTIMO));
             ASSERT_TRUE(m.app->historial.quitando);
             ASSERT_TRUE(m.persona->clic_en("Quitar", s, prueba::Persona::ULTIMO));
         },
         [](Mesa& m) { EXPECT_TRUE(m.app->ajustes.historial.empty()); }},
        {"historial: no quitar", con_historial,
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en(utf8(icono::CERRAR), s, prueba::Persona::ULTIMO));
             ASSERT_TRUE(m.app->historial.quitando);
             ASSERT_TRUE(m.persona->clic_en("No", s, prueba::Persona::ULTIMO));
         },
         [](Mesa& m) {
             EXPECT_EQ(m.app->ajustes.historial.size(), 1u);
             EXPECT_FALSE(m.app->historial.quitando);
         }},
        {"historial: buscar", con_historial,
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en("Buscar por nombre o código", s));
             m.persona->escribir("zz");
         },
         [](Mesa& m) {
             EXPECT_EQ(m.app->historial.busqueda_historial, "zz");
             EXPECT_TRUE(prueba::hay_texto("Nada coincide con la búsqueda."));
         }},
        // The settings window.
        {"ajustes: Quitar acceso",
         [](Mesa& m) {
             modificar(m.app->compartido, [](Estado& e) {
                 e.accesos = {acceso_demo(ahora_unix(), 5, "Jorge Medina", true, true, true, 40)};
             });
             m.app->ventanas.ajustes = true;
             m.persona->cuadros(3);
         },
         clic_en("Quitar"),
         [](Mesa& m) { EXPECT_TRUE(con_estado(m.app->compartido, [](Estado& e) { return e.accesos.empty(); })); }},
        {"ajustes: inicio automático",
         [](Mesa& m) {
             m.app->ventanas.ajustes = true;
             m.persona->cuadros(3);
         },
         clic_en("Abrir Brinvel al iniciar sesión en este equipo"),
         [](Mesa&) { EXPECT_TRUE(inicio_automatico_activo()); }},
        {"ajustes: su nombre",
         [](Mesa& m) {
             m.app->ventanas.ajustes = true;
             m.persona->cuadros(3);
         },
         [](Mesa& m, int s) {
             ASSERT_TRUE(m.persona->clic_en("Su nombre", s, prueba::Persona::ULTIMO));
             ASSERT_TRUE(ImGui::IsAnyItemActive());
             m.persona->escribir("Ana");
             m.persona->tecla(GLFW_KEY_ENTER, s);
         },
         [](Mesa& m) {
             EXPECT_EQ(m.app->ajustes.tecnico, "Ana");
             auto leidos = leer_ajustes(ruta_ajustes());
             ASSERT_TRUE(leidos);
             EXPECT_EQ(leidos->tecnico, "Ana");
         }},
        {"ajustes: asistente",
         [](Mesa& m) {
             m.ventana.reportado.tamano_interior = ImVec2(880, 1400);
             m.app->ventanas.ajustes = true;
             m.persona->cuadros(3);
         },
         clic_en("DeepSeekSólo texto"),
         [](Mesa& m) { EXPECT_EQ(m.app->asistente.proveedor_elegido, Proveedor::DeepSeek); }},
        // The help window's links.
        {"ayuda: Términos",
         [](Mesa& m) {
             m.abridor_falso();
             m.ventana.reportado.tamano_interior = ImVec2(880, 1400);
             m.app->ventanas.ayuda = true;
             m.persona->cuadros(3);
         },
         clic_en("Términos", prueba::Persona::ULTIMO), [](Mesa& m) { EXPECT_TRUE(m.se_abrio("/terminos.html")); }},
        {"ayuda: Privacidad",
         [](Mesa& m) {
             m.abridor_falso();
             m.ventana.reportado.tamano_interior = ImVec2(880, 1400);
             m.app->ventanas.ayuda = true;
             m.persona->cuadros(3);
         },
         clic_en("Privacidad", prueba::Persona::ULTIMO), [](Mesa& m) { EXPECT_TRUE(m.se_abrio("/privacidad.html")); }},
        // The transfers list under the home cards.
        {"archivos: Abrir",
         [](Mesa& m) {
             m.abridor_falso();
             con_transferencias(m);
         },
         clic_en("Abrir"), [](Mesa& m) { EXPECT_TRUE(m.se_abrio("factura.pdf")); }},
        {"archivos: limpiar", con_transferencias, clic_en(utf8(icono::ESCOBA)),
         [](Mesa& m) {
             auto t = con_estado(m.app->compartido, [](Estado& e) { return e.transferencias; });
             ASSERT_EQ(t.size(), 1u);
             EXPECT_EQ(t[0].nombre, "respaldo.zip");
         }},
        {"archivos: carpeta",
         [](Mesa& m) {
             m.abridor_falso();
             con_transferencias(m);
         },
         clic_en(utf8(icono::CARPETA)), [](Mesa& m) { EXPECT_TRUE(m.se_abrio("/")); }},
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

// The clip rectangle the glyphs of `texto` were drawn under in the last frame.
std::optional<ImRect> recorte_de(std::string_view texto) {
    auto t = prueba::buscar_texto(texto);
    if (!t) return std::nullopt;
    ImDrawData* d = ImGui::GetDrawData();
    for (int l = 0; l < d->CmdListsCount; ++l) {
        const ImDrawList* dl = d->CmdLists[l];
        for (const ImDrawCmd& c : dl->CmdBuffer) {
            for (unsigned i = c.IdxOffset; i < c.IdxOffset + c.ElemCount; ++i) {
                ImVec2 p = dl->VtxBuffer[c.VtxOffset + dl->IdxBuffer[i]].pos;
                if (p.x == t->caja.Min.x && p.y == t->caja.Min.y)
                    return ImRect(c.ClipRect.x, c.ClipRect.y, c.ClipRect.z, c.ClipRect.w);
            }
        }
    }
    return std::nullopt;
}

// The box of the vertices of colour `color` inside `zona` in the last frame,
// of any opacity when `todo_alfa` (the fringes of anti-aliased lines).
ImRect caja_de_color(ImU32 color, const ImRect& zona, bool todo_alfa = false) {
    const ImU32 mascara = todo_alfa ? ~IM_COL32_A_MASK : ~0u;
    ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
    ImDrawData* d = ImGui::GetDrawData();
    for (int l = 0; l < d->CmdListsCount; ++l)
        for (const ImDrawVert& v : d->CmdLists[l]->VtxBuffer)
            if ((v.col & mascara) == (color & mascara) && zona.Contains(v.pos)) r.Add(v.pos);
    return r;
}

// The microphone button (38 x 38) and "Desconectar" (40 high) stand taller
// than the bar's row between its margins: they are drawn whole all the same.
TEST(BarraTecnico, LosControlesAltosSeDibujanEnteros) {
    Mesa m;
    m.sesion_tecnico();
    for (const std::string& texto : {utf8(icono::MICROFONO_CERRADO), std::string("Desconectar")}) {
        SCOPED_TRACE(texto);
        auto t = prueba::buscar_texto(texto);
        ASSERT_TRUE(t);
        auto recorte = recorte_de(texto);
        ASSERT_TRUE(recorte);
        float alto = texto == "Desconectar" ? 40.0f : 38.0f;
        float cy = std::floor(t->centro().y);
        EXPECT_LE(recorte->Min.y, cy - alto / 2);
        EXPECT_GE(recorte->Max.y, cy + alto / 2);
    }
    // Its red fill, corners included, lies inside the bar.
    auto d = prueba::buscar_texto("Desconectar");
    ImRect rojo = caja_de_color(color::ROJO, ImRect(d->caja.Min.x - 40, 0, d->caja.Max.x + 40, 44));
    EXPECT_NEAR(rojo.GetHeight(), 40.0f, 1.0f);
    EXPECT_GE(rojo.Min.y, 0.0f);
    EXPECT_LE(rojo.Max.y, 44.0f);
}

// The menu drops under its button, from its left edge, and Escape closes it
// with its open submenu.
TEST(BarraTecnico, ElMenuCaeBajoElBotonYEscapeLoCierra) {
    Mesa m;
    m.sesion_tecnico();
    auto boton = prueba::buscar_texto("Herramientas ▾");
    ASSERT_TRUE(boton);
    // The button's frame, not only its text: a little wider and taller.
    m.persona->clic(boton->centro(), 3);
    ImGuiContext& g = *GImGui;
    ASSERT_EQ(g.OpenPopupStack.Size, 1);
    ImGuiWindow* menu = g.OpenPopupStack[0].Window;
    ASSERT_TRUE(menu);
    EXPECT_GE(menu->Pos.y, boton->caja.Max.y);
    EXPECT_LE(menu->Pos.y, boton->caja.Max.y + 12.0f);
    EXPECT_LE(menu->Pos.x, boton->caja.Min.x);
    EXPECT_GE(menu->Pos.x, boton->caja.Min.x - 12.0f);
    // "−" and the scale label beside it stay visible.
    EXPECT_TRUE(prueba::hay_texto("\u2212"));
    EXPECT_TRUE(prueba::hay_texto("Ajustar · 100 %") || prueba::hay_texto("Ajustar"));

    ASSERT_TRUE(m.persona->clic_en("Resolución: Automática", 3));
    ASSERT_EQ(g.OpenPopupStack.Size, 2);
    m.persona->tecla(GLFW_KEY_ESCAPE, 3);
    EXPECT_EQ(g.OpenPopupStack.Size, 0);
    EXPECT_FALSE(prueba::hay_texto("1280 px"));
    EXPECT_TRUE(m.mensajes().empty());
}

// The name, "Nombrar" and the status text sit on one line.
TEST(BarraTecnico, LaFranjaDelNombreVaEnUnaLinea) {
    Mesa m;
    m.sesion_tecnico();
    auto nombre = prueba::buscar_texto("CAJA-01");
    auto nombrar = prueba::buscar_texto("Nombrar");
    auto estado = prueba::buscar_texto("00:00:0");
    ASSERT_TRUE(nombre && nombrar && estado);
    // Glyph boxes differ in height with the size: compare the baselines
    // through the bottom of letters without descenders.
    auto base = [](std::string_view s) { return prueba::buscar_texto(s)->caja.Max.y; };
    EXPECT_NEAR(base("CAJA"), base("Nombrar"), 1.5f);
    EXPECT_NEAR(nombre->centro().y, nombrar->centro().y, 2.5f);
    EXPECT_NEAR(nombrar->centro().y, estado->centro().y, 2.5f);
}

// A long technician name in a remembered access is cut before "Quitar".
TEST(Ajustes, UnNombreLargoDeTecnicoSeCortaAntesDeQuitar) {
    Mesa m;
    const std::string largo = "Maximiliano Bartolomé Hernández de la Concepción Villaseñor";
    modificar(m.app->compartido,
              [&](Estado& e) { e.accesos = {acceso_demo(ahora_unix(), 5, largo, true, true, true, 40)}; });
    m.app->ventanas.ajustes = true;
    m.persona->cuadros(3);
    auto quitar = prueba::buscar_textos("Quitar");
    ASSERT_FALSE(quitar.empty());
    auto cortado = prueba::buscar_texto("Maximiliano");
    ASSERT_TRUE(cortado);
    EXPECT_FALSE(prueba::hay_texto(largo));
    auto puntos = prueba::buscar_textos("…");
    ASSERT_FALSE(puntos.empty());
    size_t en_fila = 0;
    for (const auto& p : puntos) {
        if (std::fabs(p.centro().y - cortado->centro().y) > 4.0f) continue;
        ++en_fila;
        EXPECT_LT(p.caja.Max.x, quitar.back().caja.Min.x);
    }
    EXPECT_EQ(en_fila, 1u);
}

// Files dragged over the window veil the remote picture and say where to
// drop them, only when the session may send files.
TEST(VistaRemota, ArrastrarArchivosMuestraDondeSoltarlos) {
    for (bool archivos : {true, false}) {
        SCOPED_TRACE(archivos ? "con permiso de archivos" : "sin permiso de archivos");
        Mesa m;
        m.sesion_tecnico();
        modificar(m.app->compartido, [&](Estado& e) {
            e.sesiones.sesion_saliente->permisos.archivos = archivos;
            e.vista.textura_remota = std::make_shared<prueba::TexturaFalsa>("pantalla-remota", 1280, 720,
                                                                            std::make_shared<std::atomic<int>>(0));
            e.vista.ancho_remoto = 1280;
            e.vista.alto_remoto = 720;
        });
        m.persona->cuadros(2);
        EXPECT_FALSE(prueba::hay_texto("Suelte para enviar al equipo"));
        m.comandos.arrastre = true;
        m.persona->cuadros(1);
        EXPECT_EQ(prueba::hay_texto("Suelte para enviar al equipo"), archivos);
        m.comandos.arrastre = false;
        m.persona->cuadros(1);
        EXPECT_FALSE(prueba::hay_texto("Suelte para enviar al equipo"));
    }
}

// The chat field's text cursor: a green line 1.5 points wide.
TEST(Chat, ElCursorDelCampoEsVerde) {
    Mesa m;
    m.sesion_equipo(false);
    ASSERT_TRUE(m.persona->clic_en("Mensaje", 1));
    m.persona->escribir("hola");
    auto campo = prueba::buscar_texto("hola");
    ASSERT_TRUE(campo);
    ImRect zona(campo->caja.Max.x - 2, campo->caja.Min.y - 6, campo->caja.Max.x + 8, campo->caja.Max.y + 6);
    ImRect linea = caja_de_color(color::VERDE, zona);
    ASSERT_LT(linea.Min.x, linea.Max.x) << "no green cursor after the text";
    EXPECT_NEAR(linea.GetWidth(), 1.5f, 0.01f);
    EXPECT_GT(linea.GetHeight(), 10.0f);
    // Over the toolkit's own line, which it hides.
    ImRect oscura =
        caja_de_color(color::TEXTO, ImRect(linea.Min.x - 2, linea.Min.y - 1, linea.Max.x + 2, linea.Min.y + 1), true);
    if (oscura.Min.x <= oscura.Max.x) {
        EXPECT_NEAR(oscura.GetCenter().x, linea.GetCenter().x, 0.5f);
    }
    EXPECT_TRUE(prueba::hay_texto("hola"));
}

}  // namespace
}  // namespace brinvel
