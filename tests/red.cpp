// Two instances in one process over in-memory endpoints: the whole road from
// "Conectar" to the end of a session, every refusal, remembered access, the
// busy slot under a race, the lockout, vanishing peers, "Cancelar" and exit.
#include "apoyo/dos_equipos.hpp"
#include "apoyo/entorno.hpp"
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
    EntornoAislado aislado;  // remembered accesses are written to a private home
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
    auto marca = tecnico.leer([](Estado& e) { return e.recordado_pendiente; });
    ASSERT_TRUE(marca);
    EXPECT_EQ(marca->first, equipo.direccion());
    EXPECT_FALSE(marca->second);
    EXPECT_TRUE(equipo.vistas().empty());
}

TEST_F(Rechazos, ClaveIncorrecta) {
    auto t = tecnico.conectar(rt, equipo.direccion(), clave() + "x");
    EXPECT_EQ(aviso_final(), "Clave incorrecta.");
    EXPECT_FALSE(tecnico.leer([](Estado& e) { return e.recordado_pendiente.has_value(); }));
}

TEST_F(Rechazos, LaPersonaRechaza) {
    auto t = tecnico.conectar(rt, equipo.direccion(), clave());
    ASSERT_TRUE(responder(rt, equipo, std::nullopt));
    EXPECT_EQ(aviso_final(), "La persona del equipo no aceptó la conexión.");
    EXPECT_TRUE(esperar_que([&] {
        return equipo.leer([](Estado& e) { return !e.solicitud && !e.reserva_entrante && !e.sesion_entrante; });
    }));
}

TEST_F(Rechazos, LaSolicitudCaduca) {
    auto t_equipo = tiempos_cortos();
    t_equipo.solicitud = 300ms;
    equipo.arrancar(rt, t_equipo);  // replaces the start of SetUp
    auto t = tecnico.conectar(rt, equipo.direccion(), clave());
    ASSERT_TRUE(esperar_que([&] { return !equipo.vistas().empty(); }));
    EXPECT_EQ(aviso_final(), "La persona del equipo no aceptó la conexión.");
    EXPECT_TRUE(equipo.leer([](Estado& e) { return !e.solicitud && !e.reserva_entrante; }));
}

TEST_F(Rechazos, ElTecnicoCuelgaMientrasEspera) {
    auto n = red->nodo(nodo::Secreto{10}, {std::string(ALPN)});
    auto g = correr(rt, marcar_y_saludar(n, equipo.llave.publica(), saludo(clave())));
    ASSERT_TRUE(g);
    ASSERT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return e.solicitud.has_value(); }); }));
    g->conexion->cerrar(0, "me voy");
    // Removed at once, long before the 30 s request limit of these tests.
    EXPECT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return !e.solicitud && !e.reserva_entrante; }); }, 5s));
}

TEST_F(Rechazos, Ocupado) {
    auto t = abrir_sesion(TODOS);
    Equipo otro(red);
    otro.arrancar(rt);
    auto t2 = otro.conectar(rt, equipo.direccion(), clave());
    EXPECT_TRUE(esperar_que([&] { return otro.tiene_aviso("El equipo ya está atendiendo otra solicitud."); }));
    EXPECT_TRUE(equipo.leer([](Estado& e) { return e.sesion_entrante.has_value(); }));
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

// A send half whose writes never complete (a peer that grants no room).
class EnvioAtascado : public nodo::FlujoEnvio {
public:
    asio::awaitable<Resultado<void>> escribir_todo(std::span<const uint8_t>) override {
        asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::hours(1));
        co_await t.async_wait(asio::use_awaitable);
        co_return Resultado<void>();
    }
    asio::awaitable<Resultado<void>> terminar() override { co_return Resultado<void>(); }
    void reiniciar(uint64_t) override {}
    asio::awaitable<Resultado<void>> esperar_recibido() override { co_return Resultado<void>(); }
    int64_t id() const override { return 0; }
};

// Forwards to a connection; the first accepted stream cannot send.
class ConexionAtascada : public nodo::Conexion {
public:
    explicit ConexionAtascada(std::shared_ptr<nodo::Conexion> c) : c_(std::move(c)) {}
    nodo::Llave llave_remota() const override { return c_->llave_remota(); }
    nodo::Caminos caminos() const override { return c_->caminos(); }
    asio::awaitable<Resultado<nodo::FlujoBi>> abrir_bi() override { return c_->abrir_bi(); }
    asio::awaitable<Resultado<nodo::FlujoBi>> aceptar_bi() override {
        auto r = co_await c_->aceptar_bi();
        if (r) r->envio = std::make_unique<EnvioAtascado>();
        co_return r;
    }
    asio::awaitable<Resultado<nodo::Envio>> abrir_uni() override { return c_->abrir_uni(); }
    asio::awaitable<Resultado<nodo::Recepcion>> aceptar_uni() override { return c_->aceptar_uni(); }
    Resultado<void> enviar_datagrama(std::span<const uint8_t> d) override { return c_->enviar_datagrama(d); }
    asio::awaitable<Resultado<std::vector<uint8_t>>> recibir_datagrama() override { return c_->recibir_datagrama(); }
    size_t max_datagrama() const override { return c_->max_datagrama(); }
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

    nodo::Llave llave_publica() const override { return n_->llave_publica(); }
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
            return equipo.leer([](Estado& e) { return e.sesion_entrante.has_value(); }) &&
                   tecnico.leer([](Estado& e) { return e.fase.es<FaseConexion::Conectada>(); });
        })) << clave;
        EXPECT_TRUE(equipo.leer([&](Estado& e) { return e.sesion_entrante->recordado && e.sesion_entrante->permisos == p; }));
        EXPECT_TRUE(tecnico.leer([&](Estado& e) {
            return e.recordado_pendiente == std::make_optional(std::make_pair(equipo.direccion(), true)) &&
                   e.sesion_saliente->recordado && e.sesion_saliente->permisos == p;
        }));
        con_estado(tecnico.c, [&](Estado& e) { terminar_sesion(*e.sesion_saliente, rt.ejecutor(), 50ms); });
        ASSERT_TRUE(esperar_que([&] {
            return fase_terminada(tecnico) && equipo.leer([](Estado& e) { return !e.sesion_entrante; });
        }));
    }
    EXPECT_TRUE(equipo.vistas().empty()) << "no request was ever installed";
    EXPECT_TRUE(equipo.tiene_aviso("Técnico de prueba entró con acceso recordado"));
    EXPECT_GT(ultimo_uso(equipo, tecnico), 0u);
    EXPECT_TRUE(equipo.leer([](Estado& e) { return e.intentos.empty(); }));
    auto fases = tecnico.fases();
    EXPECT_NE(std::find(fases.begin(), fases.end(), "Entrando con acceso recordado…"), fases.end());
}

TEST_F(Red, CarreraPorElEquipoSoloEntraUno) {
    // Technician A is held inside its acceptance (the display list blocks).
    std::atomic<bool> soltar{false};
    std::atomic<bool> dentro{false};
    equipo.servicios.al_listar = [&] {
        dentro = true;
        esperar_que([&] { return soltar.load(); }, 60s);
    };
    auto ta = tecnico.conectar(rt, equipo.direccion(), clave());
    ASSERT_TRUE(responder(rt, equipo, TODOS));
    ASSERT_TRUE(esperar_que([&] { return dentro.load(); }));
    EXPECT_TRUE(equipo.leer([](Estado& e) { return !e.solicitud && !e.sesion_entrante && e.reserva_entrante; }));

    // B is remembered and dials meanwhile: busy, and its access is not stamped.
    Equipo b(red);
    b.arrancar(rt);
    recordar(equipo, b, TODOS);
    auto tb = b.conectar(rt, equipo.direccion(), "");
    EXPECT_TRUE(esperar_que([&] { return b.tiene_aviso("El equipo ya está atendiendo otra solicitud."); }));
    EXPECT_EQ(ultimo_uso(equipo, b), 0u);

    soltar = true;
    ASSERT_TRUE(esperar_que([&] {
        return tecnico.leer([](Estado& e) { return e.fase.es<FaseConexion::Conectada>(); });
    }));
    const auto conexion_a = equipo.leer([](Estado& e) { return e.sesion_entrante->nombre; });
    EXPECT_EQ(conexion_a, "Técnico de prueba");
    EXPECT_EQ(equipo.servicios.voces, 1) << "exactly one helped session ran";
    int conectados = 0;
    for (const auto& a : equipo.avisos()) conectados += a.ends_with("está conectado a este equipo");
    EXPECT_EQ(conectados, 1);
}

TEST_F(Red, OcupadoMientrasEsperaOtraSolicitud) {
    auto ta = tecnico.conectar(rt, equipo.direccion(), clave());
    ASSERT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return e.solicitud.has_value(); }); }));
    Equipo b(red);
    b.arrancar(rt);
    auto tb = b.conectar(rt, equipo.direccion(), clave());
    EXPECT_TRUE(esperar_que([&] { return b.tiene_aviso("El equipo ya está atendiendo otra solicitud."); }));
    // A's request is still there and can be answered.
    ASSERT_TRUE(responder(rt, equipo, TODOS));
    EXPECT_TRUE(esperar_que([&] { return tecnico.leer([](Estado& e) { return e.fase.es<FaseConexion::Conectada>(); }); }));
}
