// Two instances in one process over in-memory endpoints: the whole road from
// "Conectar" to the end of a session, every refusal, remembered access, the
// busy slot under a race, the lockout, vanishing peers, "Cancelar" and exit.
#include "apoyo/dos_equipos.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/tecnico_guion.hpp"
#include "asincronia/limite.hpp"
#include "base/texto.hpp"
#include "nodo/nodo.hpp"
#include "plataforma/pantallas_x11.hpp"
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

std::string texto_despedida(const std::optional<Mensaje>& m) {
    if (!m) return "(nada)";
    if (auto* d = std::get_if<Despedida>(&*m)) return d->texto;
    return "(mensaje " + std::to_string(m->index()) + ")";
}

class Red : public ::testing::Test {
protected:
    EntornoAislado aislado;  // remembered accesses are written to a private home
    Runtime rt{4};
    // Tasks stop before the instances they report to go away.
    ~Red() override { rt.detener(); }
    std::shared_ptr<nodo::RedFalsa> red = nodo::RedFalsa::crear(rt.ejecutor());
    Equipo equipo{red};
    Equipo tecnico{red};

    void SetUp() override {
        equipo.arrancar(rt);
        tecnico.arrancar(rt);
        ASSERT_TRUE(esperar_que([&] {
            return equipo.leer([](Estado& e) { return e.equipo.texto_red == "Listo para recibir asistencia"; }) &&
                   tecnico.leer([](Estado& e) { return e.equipo.en_linea == 1; });
        }));
    }

    std::string clave() {
        return equipo.leer([](Estado& e) { return e.equipo.clave; });
    }

    bool fase_terminada(Equipo& t) {
        return t.leer([](Estado& e) { return e.sesiones.fase.es<FaseConexion::Terminada>(); });
    }

    // Technician connects and the person accepts with `p`; waits for both slots.
    Tarea abrir_sesion(Permisos p) {
        auto t = tecnico.conectar(rt, equipo.direccion(), clave());
        EXPECT_TRUE(responder(rt, equipo, p));
        EXPECT_TRUE(esperar_que([&] {
            return tecnico.leer([](Estado& e) { return e.sesiones.fase.es<FaseConexion::Conectada>(); }) &&
                   equipo.leer([](Estado& e) { return e.sesiones.sesion_entrante.has_value(); });
        }));
        return t;
    }

    // Registers a pending command on the technician's session and sends it.
    ReceptorUnico<ResultadoComando> pedir_comando(uint32_t id, std::string texto) {
        auto canal = una_vez<ResultadoComando>();
        con_estado(tecnico.c, [&](Estado& e) {
            auto& p = *e.sesiones.sesion_saliente->comandos_pendientes;
            {
                std::lock_guard l(p.cerrojo);
                p.mapa.emplace(id, std::move(canal.first));
            }
            e.sesiones.sesion_saliente->salida.enviar(Comando{id, std::move(texto)});
        });
        return std::move(canal.second);
    }
};

// The helped side's input and clipboard threads are fakes that note what
// reaches them.
class RedConEntrada : public Red {
protected:
    void SetUp() override {
        equipo.servicios->entrada_y_portapapeles = true;
        Red::SetUp();
    }
};

}  // namespace

// On a Wayland desktop the person is told, as a session starts, that the
// screen cannot be shared; elsewhere nothing is said.
TEST_F(Red, EnXwaylandLaSesionAvisaQueLaPantallaNoSeComparte) {
    for (bool xwayland : {false, true}) {
        SCOPED_TRACE(xwayland ? "Xwayland" : "X");
        equipo.servicios->xwayland = xwayland;
        auto t = abrir_sesion(TODOS);
        EXPECT_EQ(equipo.tiene_aviso(TEXTO_WAYLAND), xwayland);
        con_estado(tecnico.c, [&](Estado& e) { terminar_sesion(*e.sesiones.sesion_saliente, rt.ejecutor(), 50ms); });
        ASSERT_TRUE(esperar_que([&] {
            return fase_terminada(tecnico) && equipo.leer([](Estado& e) { return !e.sesiones.sesion_entrante; });
        }));
    }
}

TEST_F(Red, CaminoCompletoTerminadoPorElTecnico) {
    nodo::InformeRedNodo informe_tecnico;
    informe_tecnico.udp_v4 = true;
    informe_tecnico.mapeo_varia_v4 = true;
    tecnico.nodo->fijar_informe(informe_tecnico);
    const std::string clave_vieja = clave();
    const std::string largo(70, 'x');
    const std::string nombre = "Técnico " + std::string(70, 'n');

    auto t = tecnico.conectar(rt, equipo.direccion(), " " + clave_vieja + " ", tiempos_cortos(), nombre);
    ASSERT_TRUE(esperar_que([&] {
        return tecnico.leer([](Estado& e) {
            return e.sesiones.fase.texto() != nullptr &&
                   *e.sesiones.fase.texto() == "Esperando que la persona del equipo acepte…";
        });
    }));
    ASSERT_TRUE(responder(rt, equipo, TODOS));
    ASSERT_TRUE(esperar_que([&] {
        return tecnico.leer([](Estado& e) { return e.sesiones.fase.es<FaseConexion::Conectada>(); }) &&
               equipo.leer([](Estado& e) { return e.sesiones.sesion_entrante.has_value(); });
    }));

    // The request showed the cut name and the technician's own code.
    const std::string codigo_tecnico = agrupar_codigo(codigo_de_llave(tecnico.llave.publica(), 0));
    auto vistas = equipo.vistas();
    ASSERT_FALSE(vistas.empty());
    EXPECT_EQ(vistas.front(), std::string(primeros_caracteres(nombre, 60)) + " · " + codigo_tecnico);

    // The acceptance as the technician installed it.
    tecnico.leer([&](Estado& e) {
        const Sesion& s = *e.sesiones.sesion_saliente;
        EXPECT_EQ(s.nombre, "Equipo falso");
        EXPECT_EQ(s.sistema, "linux");
        EXPECT_EQ(s.permisos, TODOS);
        EXPECT_FALSE(s.recordado);
        EXPECT_EQ(e.vista.pantallas_remotas, equipo.servicios->pantallas);
        EXPECT_EQ(s.ruta, "Por relevo cifrado · 20 ms (buscando directa)");
    });
    equipo.leer([&](Estado& e) {
        EXPECT_EQ(e.sesiones.sesion_entrante->nombre, primeros_caracteres(nombre, 60));
        EXPECT_FALSE(e.sesiones.solicitud.has_value());
        EXPECT_FALSE(e.sesiones.reserva_entrante.has_value());
    });
    EXPECT_EQ(equipo.servicios->voces, 1);
    EXPECT_EQ(tecnico.servicios->voces, 1);
    EXPECT_TRUE(equipo.tiene_aviso(std::string(primeros_caracteres(nombre, 60)) + " está conectado a este equipo"));

    // The key that opened the session no longer works.
    EXPECT_NE(clave(), clave_vieja);
    Equipo otro(red);
    otro.arrancar(rt);
    auto t2 = otro.conectar(rt, equipo.direccion(), clave_vieja);
    EXPECT_TRUE(esperar_que([&] { return otro.tiene_aviso("Clave incorrecta."); }));

    // Chat both ways, and both network reports stored.
    enviar_evento(tecnico.c, Chat{"hola"});
    con_estado(equipo.c, [](Estado& e) { e.sesiones.sesion_entrante->salida.enviar(Chat{"qué tal"}); });
    EXPECT_TRUE(esperar_que([&] {
        return equipo.leer([](Estado& e) {
            return !e.mensajes.chat.empty() && e.mensajes.chat.back().texto == "hola";
        }) && tecnico.leer([](Estado& e) {
            return !e.mensajes.chat.empty() && e.mensajes.chat.back().texto == "qué tal";
        });
    }));
    EXPECT_TRUE(esperar_que([&] {
        return equipo.leer([&](Estado& e) {
            return e.sesiones.sesion_entrante->informe_remoto == informe_red(informe_tecnico);
        }) && tecnico.leer([](Estado& e) { return e.sesiones.sesion_saliente->informe_remoto == InformeRed{}; });
    }));
    // The route watch gives the reason from the technician's strict NAT.
    EXPECT_TRUE(esperar_que([&] {
        return equipo.leer([](Estado& e) {
            return e.sesiones.sesion_entrante->motivo_relevo.find("está detrás de un NAT estricto") !=
                   std::string::npos;
        });
    }));

    // The technician ends it.
    con_estado(tecnico.c, [&](Estado& e) { terminar_sesion(*e.sesiones.sesion_saliente, rt.ejecutor(), 50ms); });
    EXPECT_TRUE(esperar_que([&] { return equipo.tiene_aviso("El técnico terminó la sesión."); }));
    EXPECT_TRUE(esperar_que([&] { return tecnico.tiene_aviso("Sesión terminada."); }));
    EXPECT_TRUE(esperar_que([&] {
        return fase_terminada(tecnico) && tecnico.leer([](Estado& e) { return !e.sesiones.sesion_saliente; }) &&
               equipo.leer([](Estado& e) {
                   return !e.sesiones.sesion_entrante && e.equipo.texto_red == "Listo para recibir asistencia";
               });
    }));
}

TEST_F(Red, ElEquipoTerminaLaSesion) {
    auto t = abrir_sesion(TODOS);
    con_estado(equipo.c, [&](Estado& e) { terminar_sesion(*e.sesiones.sesion_entrante, rt.ejecutor(), 50ms); });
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
        EXPECT_TRUE(equipo.leer([](Estado& e) { return e.mensajes.chat.empty(); }));
        con_estado(tecnico.c, [&](Estado& e) { terminar_sesion(*e.sesiones.sesion_saliente, rt.ejecutor(), 50ms); });
        ASSERT_TRUE(esperar_que([&] {
            return fase_terminada(tecnico) && equipo.leer([](Estado& e) { return !e.sesiones.sesion_entrante; });
        }));
    }
    // With control: the first command waits until the second one's chat line
    // is shown, and still answers first.
    equipo.servicios->shell = [this](const std::string& c) {
        if (c == "uno")
            esperar_que([&] {
                return equipo.leer([](Estado& e) {
                    return !e.mensajes.chat.empty() &&
                           e.mensajes.chat.back().texto == "Comando ejecutado por el técnico: dos";
                });
            });
        return ResultadoComando{"salida de " + c, c == "uno" ? 0 : 3};
    };
    auto t = abrir_sesion(TODOS);
    std::mutex m;
    std::vector<uint32_t> orden;
    auto esperar = [&](uint32_t id,
                       ReceptorUnico<ResultadoComando> rx) -> asio::awaitable<std::optional<ResultadoComando>> {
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
    op.servicios = crear_servicios(sin_shell.servicios);
    op.servicios.correr_en_shell = nullptr;
    op.tiempos = tiempos_cortos();
    op.registro.carpeta = sin_shell.carpeta;
    sin_shell.tarea = TareaPropia(
        lanzar(rt.ejecutor(), arrancar_red(sin_shell.nodo, sin_shell.llave, "", sin_shell.c, rt, std::move(op))));
    ASSERT_TRUE(esperar_que([&] { return sin_shell.leer([](Estado& e) { return e.equipo.en_linea == 1; }); }));
    auto t = tecnico.conectar(rt, sin_shell.direccion(), sin_shell.leer([](Estado& e) { return e.equipo.clave; }));
    ASSERT_TRUE(responder(rt, sin_shell, TODOS));
    ASSERT_TRUE(esperar_que(
        [&] { return tecnico.leer([](Estado& e) { return e.sesiones.fase.es<FaseConexion::Conectada>(); }); }));
    auto rx = pedir_comando(3, "ls");
    auto r = correr(rt, rx.recibir());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->texto, "No se pudo ejecutar.");
    EXPECT_EQ(r->codigo, std::nullopt);
}

namespace {

class Rechazos : public Red {
protected:
    // The technician's final notice once its connect task has ended.
    std::string aviso_final() {
        if (!esperar_que([&] { return fase_terminada(tecnico); })) return "(no terminó)";
        auto a = tecnico.avisos();
        return a.empty() ? "(sin aviso)" : a.back();
    }
    std::string rechazo_de_guion(Mensaje primero) {
        auto n = red->nodo(nodo::Secreto{9}, {std::string(ALPN)});
        auto g = correr(rt, marcar_y_saludar(n, equipo.llave.publica(), std::move(primero)));
        if (!g) return "(sin conexión)";
        return texto_despedida(correr(rt, leer_respuesta(g)));
    }
};

}  // namespace

TEST_F(Rechazos, OtraVersion) {
    Saludo s = saludo(clave());
    s.version = 3;
    EXPECT_EQ(rechazo_de_guion(s), "El otro equipo tiene otra versión del programa; actualice ambos.");
}

TEST_F(Rechazos, ClaveEnBlancoPideLaClaveYQuitaLaMarca) {
    auto t = tecnico.conectar(rt, equipo.direccion(), " \u3000 ");
    EXPECT_EQ(aviso_final(), "Este equipo pide la clave.");
    auto marca = tecnico.leer([](Estado& e) { return e.sesiones.recordado_pendiente; });
    ASSERT_TRUE(marca);
    EXPECT_EQ(marca->first, equipo.direccion());
    EXPECT_FALSE(marca->second);
    EXPECT_TRUE(equipo.vistas().empty());
}

TEST_F(Rechazos, ClaveIncorrecta) {
    auto t = tecnico.conectar(rt, equipo.direccion(), clave() + "x");
    EXPECT_EQ(aviso_final(), "Clave incorrecta.");
    EXPECT_FALSE(tecnico.leer([](Estado& e) { return e.sesiones.recordado_pendiente.has_value(); }));
}

TEST_F(Rechazos, LaPersonaRechaza) {
    auto t = tecnico.conectar(rt, equipo.direccion(), clave());
    ASSERT_TRUE(responder(rt, equipo, std::nullopt));
    EXPECT_EQ(aviso_final(), "La persona del equipo no aceptó la conexión.");
    EXPECT_TRUE(esperar_que([&] {
        return equipo.leer([](Estado& e) {
            return !e.sesiones.solicitud && !e.sesiones.reserva_entrante && !e.sesiones.sesion_entrante;
        });
    }));
}

TEST_F(Rechazos, LaSolicitudCaduca) {
    Equipo otro(red);
    auto t_equipo = tiempos_cortos();
    t_equipo.solicitud = 300ms;
    otro.arrancar(rt, t_equipo);
    auto t = tecnico.conectar(rt, otro.direccion(), otro.leer([](Estado& e) { return e.equipo.clave; }));
    ASSERT_TRUE(esperar_que([&] { return !otro.vistas().empty(); }));
    EXPECT_EQ(aviso_final(), "La persona del equipo no aceptó la conexión.");
    // The technician may hear the refusal before the helped side has cleared it.
    EXPECT_TRUE(esperar_que(
        [&] { return otro.leer([](Estado& e) { return !e.sesiones.solicitud && !e.sesiones.reserva_entrante; }); }));
}

TEST_F(Rechazos, ElTecnicoCuelgaMientrasEspera) {
    auto n = red->nodo(nodo::Secreto{10}, {std::string(ALPN)});
    auto g = correr(rt, marcar_y_saludar(n, equipo.llave.publica(), saludo(clave())));
    ASSERT_TRUE(g);
    ASSERT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return e.sesiones.solicitud.has_value(); }); }));
    g->conexion->cerrar(0, "me voy");
    // Removed at once, long before the 30 s request limit of these tests.
    EXPECT_TRUE(esperar_que(
        [&] { return equipo.leer([](Estado& e) { return !e.sesiones.solicitud && !e.sesiones.reserva_entrante; }); },
        5s));
}

TEST_F(Rechazos, Ocupado) {
    auto t = abrir_sesion(TODOS);
    Equipo otro(red);
    otro.arrancar(rt);
    auto t2 = otro.conectar(rt, equipo.direccion(), clave());
    EXPECT_TRUE(esperar_que([&] { return otro.tiene_aviso("El equipo ya está atendiendo otra solicitud."); }));
    EXPECT_TRUE(equipo.leer([](Estado& e) { return e.sesiones.sesion_entrante.has_value(); }));
}

TEST_F(Rechazos, PrimerMensajeQueNoEsSaludo) {
    testing::internal::CaptureStderr();
    auto n = red->nodo(nodo::Secreto{11}, {std::string(ALPN)});
    auto g = correr(rt, marcar_y_saludar(n, equipo.llave.publica(), Chat{"hola"}));
    ASSERT_TRUE(g);
    auto r = correr(rt, leer_respuesta(g));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(r.has_value()) << "no Despedida: " << texto_despedida(r);
    EXPECT_NE(err.find("sesión entrante: saludo inválido"), std::string::npos) << err;
}

TEST_F(Rechazos, SinConexionEsperaYMarcaIgual) {
    tecnico.nodo->fijar_en_linea(false);
    auto t = tecnico.conectar(rt, equipo.direccion(), clave());
    ASSERT_TRUE(responder(rt, equipo, std::nullopt));
    EXPECT_EQ(aviso_final(), "La persona del equipo no aceptó la conexión.");
}

TEST_F(Rechazos, DireccionPropia) {
    auto t = equipo.conectar(rt, equipo.direccion(), "abc");
    ASSERT_TRUE(esperar_que([&] { return fase_terminada(equipo); }));
    EXPECT_EQ(equipo.avisos().back(), "Ese es el código de este mismo equipo.");
    EXPECT_TRUE(equipo.vistas().empty());
}

namespace {

// A send half whose writes never complete (a peer that grants no room); it
// keeps the real half open meanwhile.
class EnvioAtascado : public nodo::FlujoEnvio {
public:
    explicit EnvioAtascado(nodo::Envio real) : real_(std::move(real)) {}
    asio::awaitable<Resultado<void>> escribir_todo(std::span<const uint8_t>) override {
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await t.async_wait(asio::use_awaitable);
        co_return Resultado<void>();
    }
    asio::awaitable<Resultado<void>> terminar() override { co_return Resultado<void>(); }
    void reiniciar(uint64_t) override {}
    asio::awaitable<Resultado<void>> esperar_recibido() override { co_return Resultado<void>(); }
    int64_t id() const override { return real_->id(); }

private:
    nodo::Envio real_;
};

// Forwards to a connection; the first accepted stream cannot send.
class ConexionAtascada : public nodo::Conexion {
public:
    explicit ConexionAtascada(std::shared_ptr<nodo::Conexion> c) : c_(std::move(c)) {}
    LlavePublica llave_remota() const override { return c_->llave_remota(); }
    nodo::Caminos caminos() const override { return c_->caminos(); }
    asio::awaitable<Resultado<nodo::FlujoBi>> abrir_bi() override { return c_->abrir_bi(); }
    asio::awaitable<Resultado<nodo::FlujoBi>> aceptar_bi() override {
        auto r = co_await c_->aceptar_bi();
        if (r) r->envio = std::make_unique<EnvioAtascado>(std::move(r->envio));
        co_return r;
    }
    asio::awaitable<Resultado<nodo::Envio>> abrir_uni() override { return c_->abrir_uni(); }
    asio::awaitable<Resultado<nodo::Recepcion>> aceptar_uni() override { return c_->aceptar_uni(); }
    Resultado<void> enviar_datagrama(std::span<const uint8_t> d) override { return c_->enviar_datagrama(d); }
    asio::awaitable<Resultado<std::vector<uint8_t>>> recibir_datagrama() override { return c_->recibir_datagrama(); }
    size_t max_datagrama_para_pruebas() const override { return c_->max_datagrama_para_pruebas(); }
    void cerrar(uint64_t codigo, std::string_view motivo) override { c_->cerrar(codigo, motivo); }
    asio::awaitable<nodo::Cierre> cerrada() override { return c_->cerrada(); }
    std::optional<nodo::Cierre> cierre() const override { return c_->cierre(); }

private:
    std::shared_ptr<nodo::Conexion> c_;
};

class IntentoAtascado : public nodo::Intento {
public:
    explicit IntentoAtascado(std::shared_ptr<nodo::Intento> i) : i_(std::move(i)) {}
    asio::awaitable<Resultado<std::shared_ptr<nodo::Conexion>>> establecer() override {
        auto r = co_await i_->establecer();
        if (!r) co_return r;
        co_return std::shared_ptr<nodo::Conexion>(std::make_shared<ConexionAtascada>(*r));
    }

private:
    std::shared_ptr<nodo::Intento> i_;
};

// An endpoint that forwards to a fake one, with two faults the test switches on.
class NodoDecorado : public nodo::Nodo {
public:
    explicit NodoDecorado(std::shared_ptr<nodo::Nodo> n) : n_(std::move(n)) {}
    std::atomic<bool> atascar_siguiente{false};  // the next attempt's stream cannot send
    bool cierre_eterno = false;                  // closing never completes

    LlavePublica llave_publica() const override { return n_->llave_publica(); }
    nodo::Secreto secreto() const override { return n_->secreto(); }
    nodo::DireccionNodo direccion() const override { return n_->direccion(); }
    bool en_linea() const override { return n_->en_linea(); }
    asio::awaitable<void> esperar_en_linea() override { return n_->esperar_en_linea(); }
    asio::awaitable<std::shared_ptr<nodo::Intento>> aceptar() override {
        auto i = co_await n_->aceptar();
        if (i && atascar_siguiente.exchange(false)) i = std::make_shared<IntentoAtascado>(i);
        co_return i;
    }
    asio::awaitable<Resultado<std::shared_ptr<nodo::Conexion>>> marcar(nodo::DireccionNodo d, std::string a) override {
        return n_->marcar(std::move(d), std::move(a));
    }
    std::optional<nodo::InformeRedNodo> informe_red() const override { return n_->informe_red(); }
    asio::awaitable<void> cerrar() override {
        if (cierre_eterno) co_await dormir(std::chrono::hours(1));
        co_await n_->cerrar();
    }

private:
    std::shared_ptr<nodo::Nodo> n_;
};

// Registers the technician as remembered on the helped computer.
void recordar(Equipo& equipo, const Equipo& tecnico, Permisos p) {
    modificar(equipo.c, [&](Estado& e) {
        e.accesos.push_back(Acceso{tecnico.direccion(), "Técnico recordado", 100, 0, p});
    });
}

uint64_t ultimo_uso(const Equipo& equipo, const Equipo& tecnico) {
    return equipo.leer([&](Estado& e) {
        for (const auto& a : e.accesos)
            if (a.llave == tecnico.direccion()) return a.ultimo;
        return uint64_t{0};
    });
}

}  // namespace

TEST_F(Red, TecnicoRecordadoEntraSinPreguntar) {
    const Permisos p{true, false, true};
    recordar(equipo, tecnico, p);
    for (std::string clave : {std::string(), std::string("equivocada")}) {
        auto t = tecnico.conectar(rt, equipo.direccion(), clave);
        ASSERT_TRUE(esperar_que([&] {
            return equipo.leer([](Estado& e) { return e.sesiones.sesion_entrante.has_value(); }) &&
                   tecnico.leer([](Estado& e) { return e.sesiones.fase.es<FaseConexion::Conectada>(); });
        })) << clave;
        EXPECT_TRUE(equipo.leer([&](Estado& e) {
            return e.sesiones.sesion_entrante->recordado && e.sesiones.sesion_entrante->permisos == p;
        }));
        EXPECT_TRUE(tecnico.leer([&](Estado& e) {
            return e.sesiones.recordado_pendiente == std::make_optional(std::make_pair(equipo.direccion(), true)) &&
                   e.sesiones.sesion_saliente->recordado && e.sesiones.sesion_saliente->permisos == p;
        }));
        con_estado(tecnico.c, [&](Estado& e) { terminar_sesion(*e.sesiones.sesion_saliente, rt.ejecutor(), 50ms); });
        ASSERT_TRUE(esperar_que([&] {
            return fase_terminada(tecnico) && equipo.leer([](Estado& e) { return !e.sesiones.sesion_entrante; });
        }));
    }
    EXPECT_TRUE(equipo.vistas().empty()) << "no request was ever installed";
    EXPECT_TRUE(equipo.tiene_aviso("Técnico de prueba entró con acceso recordado"));
    EXPECT_GT(ultimo_uso(equipo, tecnico), 0u);
    EXPECT_TRUE(equipo.leer([](Estado& e) { return e.equipo.intentos.empty(); }));
    auto fases = tecnico.fases();
    EXPECT_NE(std::find(fases.begin(), fases.end(), "Entrando con acceso recordado…"), fases.end());
}

TEST_F(Red, CarreraPorElEquipoSoloEntraUno) {
    // Technician A is held inside its acceptance (the display list blocks).
    std::atomic<bool> soltar{false};
    std::atomic<bool> dentro{false};
    equipo.servicios->al_listar = [&] {
        dentro = true;
        esperar_que([&] { return soltar.load(); }, 60s);
    };
    auto ta = tecnico.conectar(rt, equipo.direccion(), clave());
    ASSERT_TRUE(responder(rt, equipo, TODOS));
    ASSERT_TRUE(esperar_que([&] { return dentro.load(); }));
    EXPECT_TRUE(equipo.leer(
        [](Estado& e) { return !e.sesiones.solicitud && !e.sesiones.sesion_entrante && e.sesiones.reserva_entrante; }));

    // B is remembered and dials meanwhile: busy, and its access is not stamped.
    Equipo b(red);
    b.arrancar(rt);
    recordar(equipo, b, TODOS);
    auto tb = b.conectar(rt, equipo.direccion(), "");
    EXPECT_TRUE(esperar_que([&] { return b.tiene_aviso("El equipo ya está atendiendo otra solicitud."); }));
    EXPECT_EQ(ultimo_uso(equipo, b), 0u);

    soltar = true;
    ASSERT_TRUE(esperar_que([&] {
        return tecnico.leer([](Estado& e) { return e.sesiones.fase.es<FaseConexion::Conectada>(); }) &&
               equipo.leer([](Estado& e) { return e.sesiones.sesion_entrante.has_value(); });
    }));
    const auto conexion_a = equipo.leer([](Estado& e) { return e.sesiones.sesion_entrante->nombre; });
    EXPECT_EQ(conexion_a, "Técnico de prueba");
    EXPECT_EQ(equipo.servicios->voces, 1) << "exactly one helped session ran";
    int conectados = 0;
    for (const auto& a : equipo.avisos()) conectados += a.ends_with("está conectado a este equipo");
    EXPECT_EQ(conectados, 1);
}

TEST_F(Red, OcupadoMientrasEsperaOtraSolicitud) {
    auto ta = tecnico.conectar(rt, equipo.direccion(), clave());
    ASSERT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return e.sesiones.solicitud.has_value(); }); }));
    Equipo b(red);
    b.arrancar(rt);
    auto tb = b.conectar(rt, equipo.direccion(), clave());
    EXPECT_TRUE(esperar_que([&] { return b.tiene_aviso("El equipo ya está atendiendo otra solicitud."); }));
    // A's request is still there and can be answered.
    ASSERT_TRUE(responder(rt, equipo, TODOS));
    EXPECT_TRUE(esperar_que(
        [&] { return tecnico.leer([](Estado& e) { return e.sesiones.fase.es<FaseConexion::Conectada>(); }); }));
}

namespace {

struct Respuesta {
    std::string texto;
    std::chrono::steady_clock::time_point cuando;
};

// One scripted greeting with `clave` from `n`; the refusal and when it came.
asio::awaitable<Respuesta> intentar_clave(std::shared_ptr<nodo::Nodo> n, LlavePublica destino, std::string clave) {
    auto g = co_await marcar_y_saludar(n, destino, saludo(std::move(clave)));
    if (!g) co_return Respuesta{"(sin conexión)", {}};
    auto r = co_await leer_respuesta(g);
    co_return Respuesta{texto_despedida(r), std::chrono::steady_clock::now()};
}

const std::string BLOQUEO_5 = "Demasiados intentos fallidos. Intente de nuevo en 5 min.";

}  // namespace

TEST_F(Red, BloqueoConTresAtacantesALaVez) {
    const std::string incorrecta = clave() + "z";
    std::vector<std::shared_ptr<nodo::Nodo>> atacantes;
    for (uint8_t i = 0; i < 3; ++i) atacantes.push_back(red->nodo(nodo::Secreto{uint8_t(20 + i)}, {std::string(ALPN)}));

    std::vector<std::future<Respuesta>> futuros;
    const auto inicio = std::chrono::steady_clock::now();
    for (auto& a : atacantes)
        for (int k = 0; k < 5; ++k)
            futuros.push_back(
                asio::co_spawn(rt.ejecutor(), intentar_clave(a, equipo.llave.publica(), incorrecta), asio::use_future));
    std::vector<Respuesta> todas;
    for (size_t i = 0; i < futuros.size(); ++i) {
        ASSERT_EQ(futuros[i].wait_for(60s), std::future_status::ready);
        todas.push_back(futuros[i].get());
    }
    for (size_t a = 0; a < 3; ++a) {
        int incorrectas = 0, bloqueos = 0;
        for (size_t k = 0; k < 5; ++k) {
            const auto& t = todas[a * 5 + k].texto;
            incorrectas += t == "Clave incorrecta.";
            bloqueos += t == BLOQUEO_5;
        }
        EXPECT_EQ(incorrectas, 4) << a;
        EXPECT_EQ(bloqueos, 1) << a;
    }
    // Paced: each answer after the wrong-key wait, and one per interval at
    // most. The k-th answer read can only follow the k-th one sent, so it
    // comes no sooner than the wait plus k intervals after the start; a busy
    // reader only makes it later.
    const TiemposRed ts = tiempos_cortos();
    std::vector<std::chrono::steady_clock::time_point> tiempos;
    for (const auto& r : todas) tiempos.push_back(r.cuando);
    std::sort(tiempos.begin(), tiempos.end());
    for (size_t k = 0; k < tiempos.size(); ++k)
        EXPECT_GE(tiempos[k] - inicio, ts.clave_incorrecta + k * ts.ritmo_claves_incorrectas) << k;

    int avisos_bloqueo = 0;
    for (const auto& a : equipo.avisos())
        avisos_bloqueo += a == "Se bloqueó 5 min a un equipo que probó claves equivocadas.";
    EXPECT_EQ(avisos_bloqueo, 1) << "the next locks are told together, a while later";
    EXPECT_EQ(equipo.claves().size(), 1u) << "a lock leaves the key the person reads out";

    // A sixth attempt from a locked attacker is refused without counting.
    auto antes = equipo.leer([](Estado& e) { return e.equipo.intentos; });
    auto sexta = correr(rt, intentar_clave(atacantes[0], equipo.llave.publica(), incorrecta));
    EXPECT_EQ(sexta.texto, BLOQUEO_5);
    auto despues = equipo.leer([](Estado& e) { return e.equipo.intentos; });
    ASSERT_EQ(antes.size(), despues.size());
    for (const auto& [id, r] : antes) {
        EXPECT_EQ(despues[id].fallos, r.fallos) << id;
        EXPECT_EQ(despues[id].nivel, r.nivel) << id;
    }
    // A technician with the current key still reaches the person.
    auto t = tecnico.conectar(rt, equipo.direccion(), clave());
    EXPECT_TRUE(esperar_que([&] { return !equipo.vistas().empty(); }));
}

TEST_F(Red, BloqueoPorIpSoloEnCaminoDirecto) {
    const std::string incorrecta = clave() + "z";
    for (bool directo : {false, true}) {
        nodo::Caminos c;
        if (directo)
            c.elegido = nodo::Camino{true, 1ms, asio::ip::make_address("::ffff:192.0.2.50")};
        else
            c.elegido = nodo::Camino{false, 20ms, std::nullopt};
        equipo.nodo->fijar_caminos_iniciales(c);
        std::vector<std::string> textos;
        for (uint8_t i = 0; i < 5; ++i) {
            auto n = red->nodo(nodo::Secreto{uint8_t(directo ? 40 + i : 50 + i)}, {std::string(ALPN)});
            textos.push_back(correr(rt, intentar_clave(n, equipo.llave.publica(), incorrecta)).texto);
        }
        EXPECT_EQ(textos.back(), directo ? BLOQUEO_5 : "Clave incorrecta.") << directo;
        EXPECT_EQ(equipo.leer([](Estado& e) { return e.equipo.intentos.contains("ip:192.0.2.50"); }), directo);
    }
}

TEST_F(Red, SeCortaLaSesion) {
    auto t = abrir_sesion(TODOS);
    auto c = tecnico.leer([](Estado& e) { return e.sesiones.sesion_saliente->conexion; });
    std::dynamic_pointer_cast<nodo::ConexionFalsa>(c)->cortar();
    EXPECT_TRUE(esperar_que([&] { return equipo.tiene_aviso("Se perdió la conexión con el técnico."); }));
    EXPECT_TRUE(esperar_que([&] { return tecnico.tiene_aviso("Sesión terminada.") && fase_terminada(tecnico); }));
    EXPECT_TRUE(equipo.leer([](Estado& e) {
        return !e.sesiones.sesion_entrante && e.equipo.texto_red == "Listo para recibir asistencia";
    }));
}

namespace {

// A helped computer written by hand: takes the greeting, then does `luego`.
asio::awaitable<void> equipo_de_guion(std::shared_ptr<nodo::Nodo> n, std::function<void(nodo::Conexion&)> luego,
                                      std::shared_ptr<std::atomic<bool>> listo) {
    auto i = co_await n->aceptar();
    if (!i) co_return;
    auto c = co_await i->establecer();
    if (!c) co_return;
    auto bi = co_await (*c)->aceptar_bi();
    if (!bi) co_return;
    auto s = co_await leer_mensaje<Mensaje>(*bi->recepcion);
    if (!s) co_return;
    luego(**c);
    *listo = true;
    co_await dormir(std::chrono::seconds(30));
}

}  // namespace

TEST_F(Red, ElEquipoSeVaMientrasSeEsperaLaRespuesta) {
    const struct {
        bool cortar;
        std::string prefijo;
    } casos[] = {{true, "El equipo cerró la conexión: "}, {false, "El equipo no respondió a tiempo."}};
    for (const auto& caso : casos) {
        auto n = red->nodo(nodo::Secreto{uint8_t(caso.cortar ? 60 : 61)}, {std::string(ALPN)});
        auto listo = std::make_shared<std::atomic<bool>>(false);
        std::function<void(nodo::Conexion&)> luego = [cortar = caso.cortar](nodo::Conexion& c) {
            if (cortar) dynamic_cast<nodo::ConexionFalsa&>(c).cortar();
        };
        TareaPropia guion(lanzar(rt.ejecutor(), equipo_de_guion(n, luego, listo)));
        auto t = tiempos_cortos();
        t.respuesta = 300ms;
        tecnico.leer([](Estado& e) { e.avisos.clear(); });
        auto tarea = tecnico.conectar(rt, direccion_de_llave(n->llave_publica()), "abc123", t);
        ASSERT_TRUE(esperar_que([&] { return fase_terminada(tecnico) && !tecnico.avisos().empty(); }));
        EXPECT_TRUE(tecnico.avisos().back().starts_with(caso.prefijo)) << tecnico.avisos().back();
        modificar(tecnico.c, [](Estado& e) { e.sesiones.fase = FaseConexion::Inactiva{}; });
    }
}

TEST_F(Red, SinSaludoEsCaminoDeError) {
    Equipo otro(red);
    auto t = tiempos_cortos();
    t.flujo = 200ms;
    t.saludo = 200ms;
    otro.arrancar(rt, t);
    testing::internal::CaptureStderr();
    auto n = red->nodo(nodo::Secreto{70}, {std::string(ALPN)});
    nodo::DireccionNodo d{otro.llave.publica(), n->direccion().url_relevo};
    auto c = correr(rt, n->marcar(d, std::string(ALPN)));
    ASSERT_TRUE(c);
    auto bi = correr(rt, (*c)->abrir_bi());
    ASSERT_TRUE(bi);
    // Nothing is ever written: the helped side gives up and closes, saying nothing.
    auto cierre = correr(rt, (*c)->cerrada());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("sesión entrante: "), std::string::npos) << err;
    auto leido = correr(rt, leer_mensaje<Mensaje>(*bi->recepcion));
    EXPECT_FALSE(leido) << "no Despedida";
}

TEST_F(Red, DespedidaAcotadaNoRetieneElCerrojo) {
    // The helped side runs over an endpoint whose next stream cannot send.
    Equipo otro(red);
    auto decorado = std::make_shared<NodoDecorado>(otro.nodo);
    auto t_otro = tiempos_cortos();
    t_otro.cierre = 500ms;
    otro.arrancar(rt, t_otro, {}, decorado);
    ASSERT_TRUE(esperar_que([&] { return otro.leer([](Estado& e) { return e.equipo.en_linea == 1; }); }));

    decorado->atascar_siguiente = true;
    auto atacante = red->nodo(nodo::Secreto{80}, {std::string(ALPN)});
    auto f = asio::co_spawn(
        rt.ejecutor(),
        intentar_clave(atacante, otro.llave.publica(), otro.leer([](Estado& e) { return e.equipo.clave; }) + "z"),
        asio::use_future);
    ASSERT_TRUE(esperar_que([&] { return otro.leer([](Estado& e) { return !e.equipo.intentos.empty(); }); }));
    // The next technician is answered although the refusal above never leaves.
    auto t = tecnico.conectar(rt, otro.direccion(), otro.leer([](Estado& e) { return e.equipo.clave; }));
    ASSERT_TRUE(esperar_que([&] { return !otro.vistas().empty(); }, 60s));
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_NE(f.get().texto, "Clave incorrecta.");
}

namespace {

// What "Cancelar" does to Estado, in its one hold.
void cancelar(Equipo& tecnico) {
    modificar(tecnico.c, [](Estado& e) {
        e.sesiones.intento_conexion += 1;
        e.sesiones.fase = FaseConexion::Inactiva{};
        e.sesiones.sesion_saliente.reset();
    });
}

}  // namespace

TEST_F(Red, CancelarMientrasSeEsperaLaRespuesta) {
    auto t = tecnico.conectar(rt, equipo.direccion(), clave());
    ASSERT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return e.sesiones.solicitud.has_value(); }); }));
    const auto primera = equipo.leer([](Estado& e) { return e.sesiones.solicitud->creada; });
    t.abortar();
    cancelar(tecnico);
    auto t2 = tecnico.conectar(rt, equipo.direccion(), clave());
    // The aborted attempt's request goes with its connection; the new one arrives
    // (or the new attempt is told the computer is busy, if it came first).
    const bool respondida = responder(rt, equipo, std::nullopt, false, 5s, primera);
    (void)respondida;
    ASSERT_TRUE(esperar_que([&] { return fase_terminada(tecnico); }));
    auto avisos = tecnico.avisos();
    ASSERT_EQ(avisos.size(), 1u) << "only the new attempt leaves a notice";
    EXPECT_TRUE(avisos[0] == "La persona del equipo no aceptó la conexión." ||
                avisos[0] == "El equipo ya está atendiendo otra solicitud.")
        << avisos[0];
    EXPECT_TRUE(t.terminada());
}

TEST_F(Red, CancelarSinAbortarNoInstalaNada) {
    auto t = tecnico.conectar(rt, equipo.direccion(), clave());
    ASSERT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return e.sesiones.solicitud.has_value(); }); }));
    cancelar(tecnico);
    ASSERT_TRUE(responder(rt, equipo, TODOS));
    // The helped side sees its session lost: the technician's task closed it.
    EXPECT_TRUE(esperar_que([&] { return equipo.tiene_aviso("Se perdió la conexión con el técnico."); }));
    EXPECT_TRUE(esperar_que([&] { return t.terminada(); }));
    tecnico.leer([](Estado& e) {
        EXPECT_FALSE(e.sesiones.sesion_saliente.has_value());
        EXPECT_TRUE(e.sesiones.fase.es<FaseConexion::Inactiva>());
        EXPECT_TRUE(e.avisos.empty());
    });
}

namespace {

// What a peer saw at exit: whether FinSesion arrived, then the close.
struct VistoAlSalir {
    bool fin = false;
    std::optional<nodo::Cierre> cierre;
};

// Reads until FinSesion or an error, then waits for the close.
asio::awaitable<VistoAlSalir> leer_hasta_el_cierre(std::shared_ptr<nodo::Conexion> c, nodo::FlujoRecepcion& r) {
    VistoAlSalir v;
    for (;;) {
        auto m = co_await leer_mensaje<Mensaje>(r);
        if (!m) break;
        if (std::holds_alternative<FinSesion>(*m)) {
            v.fin = true;
            break;
        }
    }
    v.cierre = co_await c->cerrada();
    co_return v;
}

// A helped computer by hand that accepts any greeting and then listens.
asio::awaitable<VistoAlSalir> equipo_que_acepta(std::shared_ptr<nodo::Nodo> n) {
    auto i = co_await n->aceptar();
    auto c = co_await i->establecer();
    auto bi = co_await (*c)->aceptar_bi();
    (void)co_await leer_mensaje<Mensaje>(*bi->recepcion);
    Mensaje a = Aceptacion{"Guion", {}, true, true, true, "linux", false};
    (void)co_await escribir_mensaje(*bi->envio, a);
    co_return co_await leer_hasta_el_cierre(*c, *bi->recepcion);
}

}  // namespace

TEST_F(Red, SalidaConSesionEntranteYSaliente) {
    // `equipo` is helped by a scripted technician and gives support to a scripted computer.
    auto ayudante = red->nodo(nodo::Secreto{90}, {std::string(ALPN)});
    auto g = correr(rt, marcar_y_saludar(ayudante, equipo.llave.publica(), saludo(clave())));
    ASSERT_TRUE(g);
    ASSERT_TRUE(responder(rt, equipo, TODOS));
    auto acept = correr(rt, leer_respuesta(g));
    ASSERT_TRUE(acept && std::holds_alternative<Aceptacion>(*acept));
    auto visto_tecnico =
        asio::co_spawn(rt.ejecutor(), leer_hasta_el_cierre(g->conexion, *g->bi.recepcion), asio::use_future);

    auto ayudado = red->nodo(nodo::Secreto{91}, {std::string(ALPN)});
    auto visto_equipo = asio::co_spawn(rt.ejecutor(), equipo_que_acepta(ayudado), asio::use_future);
    auto t = equipo.conectar(rt, direccion_de_llave(ayudado->llave_publica()), "abc123");
    ASSERT_TRUE(esperar_que([&] {
        return equipo.leer([](Estado& e) {
            return e.sesiones.sesion_entrante.has_value() && e.sesiones.fase.es<FaseConexion::Conectada>();
        });
    }));

    TiemposRed ts;
    const auto inicio = std::chrono::steady_clock::now();
    correr(rt, cerrar_al_salir(equipo.c, ts));
    EXPECT_GE(std::chrono::steady_clock::now() - inicio, ts.salida_pausa);
    for (auto* f : {&visto_tecnico, &visto_equipo}) {
        ASSERT_EQ(f->wait_for(30s), std::future_status::ready);
        auto v = f->get();
        EXPECT_TRUE(v.fin);
        ASSERT_TRUE(v.cierre);
        EXPECT_EQ(v.cierre->codigo, 0u);
        EXPECT_EQ(v.cierre->motivo, "programa cerrado");
    }
}

TEST_F(Red, SalidaSinSesionNoEspera) {
    auto ts = tiempos_cortos();
    ts.salida_pausa = 1h;  // taken, it would outlast the wait below
    correr(rt, cerrar_al_salir(equipo.c, ts), 60s);
    // The endpoint was closed: nobody reaches it any more.
    auto t = tecnico.conectar(rt, equipo.direccion(), clave(), [] {
        auto t = tiempos_cortos();
        t.marcado = 300ms;
        return t;
    }());
    EXPECT_TRUE(esperar_que([&] { return fase_terminada(tecnico); }));
}

TEST_F(Red, SalidaConCierreQueNoTermina) {
    auto decorado = std::make_shared<NodoDecorado>(equipo.nodo);
    decorado->cierre_eterno = true;
    modificar(equipo.c, [&](Estado& e) { e.equipo.nodo = decorado; });
    // Each bound alone ends the wait: the other one is far longer than the
    // wait for the exit below.
    TiemposRed producto;
    struct Caso {
        std::chrono::milliseconds nodo, total;
    } casos[] = {{producto.salida_nodo, 1h}, {1h, producto.salida_total}};
    for (const auto& c : casos) {
        TiemposRed ts;
        ts.salida_nodo = c.nodo;
        ts.salida_total = c.total;
        const auto inicio = std::chrono::steady_clock::now();
        auto salida = std::async(std::launch::async, [&] { cerrar_red_al_salir(rt, equipo.c, ts); });
        ASSERT_EQ(salida.wait_for(120s), std::future_status::ready) << c.nodo.count() << " " << c.total.count();
        EXPECT_GE(std::chrono::steady_clock::now() - inicio, std::min(c.nodo, c.total));
    }
}

// A paste's keystroke comes right after its text; on a slow clipboard it is
// still injected only once the clipboard holds the text.
TEST_F(RedConEntrada, LaTeclaDePegarEsperaAlPortapapeles) {
    equipo.servicios->demora_portapapeles = 300ms;
    auto t = abrir_sesion(TODOS);
    con_estado(tecnico.c, [](Estado& e) {
        e.sesiones.sesion_saliente->salida.enviar(Portapapeles{"pegado"});
        e.sesiones.sesion_saliente->salida.enviar(Tecla{tecla::Caracter{'v'}, true});
    });
    ASSERT_TRUE(esperar_que([&] { return equipo.servicios->leer_notas().size() >= 2; }));
    EXPECT_EQ(equipo.servicios->leer_notas(), (std::vector<std::string>{"portapapeles: pegado", "tecla"}));
}
