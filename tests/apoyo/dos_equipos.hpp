// Two program instances in one process over in-memory endpoints: each with
// its own Estado, window-context fake, session services and network start.
// The services record what the session loops ask of them, so a service under
// test can be plugged in and driven through a whole session.
#pragma once

#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "directorio/codigos.hpp"
#include "dobles/contexto_falso.hpp"
#include "dobles/nodo_falso.hpp"
#include "estado/estado.hpp"
#include "estado/llaves.hpp"
#include "red/conectar.hpp"
#include "red/inicio.hpp"
#include "ui/actualizar.hpp"
#include "ui/app.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace prueba {

using namespace std::chrono_literals;

// Every wait short, but generous enough for a loaded machine.
inline brinvel::TiemposRed tiempos_cortos() {
    brinvel::TiemposRed t;
    t.ruta_directa = 100ms;
    t.sondeo_ruta = 10ms;
    t.flujo = 10s;
    t.saludo = 10s;
    t.solicitud = 30s;
    t.clave_incorrecta = 100ms;
    t.cierre = 1s;
    t.en_linea = 5s;
    t.en_linea_conectar = 500ms;
    t.marcado = 10s;
    t.respuesta = 30s;
    t.pasada_ruta = 50ms;
    return t;
}

// Polls `condicion` until it holds or `limite` passes.
template <class F>
bool esperar_que(F condicion, std::chrono::milliseconds limite = 20s) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

inline brinvel::LlaveSecreta llave_nueva() {
    if (sodium_init() < 0) std::abort();
    std::array<uint8_t, 32> s;
    randombytes_buf(s.data(), s.size());
    return brinvel::LlaveSecreta(std::span<const uint8_t, 32>(s));
}

// Session services that record their calls; each can be replaced.
struct ServiciosFalsos {
    std::string nombre = "Equipo falso";
    std::vector<brinvel::Pantalla> pantallas{{"Pantalla 1", 1280, 800, true}, {"Pantalla 2", 1024, 768, false}};
    std::atomic<int> listados{0};
    std::atomic<int> voces{0};
    std::atomic<bool> xwayland{false};  // the display is Xwayland's
    // Runs inside the display listing (it may block there).
    std::function<void()> al_listar;
    std::function<brinvel::ResultadoComando(const std::string&)> shell = [](const std::string& c) {
        return brinvel::ResultadoComando{"salida de " + c, 0};
    };

    // Set before the start: the input and clipboard threads are fakes that
    // note, in order, what reaches them: "tecla" for each key, and
    // "portapapeles: <text>" once a text is written, `demora_portapapeles`
    // after it came.
    bool entrada_y_portapapeles = false;
    std::chrono::milliseconds demora_portapapeles{0};
    void anotar(std::string nota) {
        std::lock_guard l(m_notas);
        notas.push_back(std::move(nota));
    }
    std::vector<std::string> leer_notas() {
        std::lock_guard l(m_notas);
        return notas;
    }

private:
    std::mutex m_notas;
    std::vector<std::string> notas;
};

// The services of `f`, which they keep alive.
inline brinvel::ServiciosSesion crear_servicios(const std::shared_ptr<ServiciosFalsos>& f) {
    brinvel::ServiciosSesion s;
    s.nombre_equipo = [f] { return f->nombre; };
    s.listar_pantallas = [f] {
        ++f->listados;
        if (f->al_listar) f->al_listar();
        return f->pantallas;
    };
    s.iniciar_voz = [f](std::shared_ptr<brinvel::nodo::Conexion>, brinvel::Compartido) {
        ++f->voces;
        return brinvel::Voz{};
    };
    s.correr_en_shell = [f](const std::string& c) { return f->shell(c); };
    s.pantalla_en_xwayland = [f] { return f->xwayland.load(); };
    if (!f->entrada_y_portapapeles) return s;
    s.iniciar_control = [f]() -> brinvel::Resultado<brinvel::EmisorControl> {
        auto [e, r] = brinvel::cola_control();
        std::thread([f, r = std::move(r)]() mutable {
            while (auto m = r.recibir(std::nullopt))
                f->anotar(std::holds_alternative<brinvel::Tecla>(*m) ? "tecla" : "entrada");
        }).detach();
        return std::move(e);
    };
    s.iniciar_portapapeles =
        [f](brinvel::EmisorCola<brinvel::Mensaje>) -> brinvel::Resultado<brinvel::EmisorCola<brinvel::TextoDelPar>> {
        auto [e, r] = brinvel::cola<brinvel::TextoDelPar>();
        std::thread([f, r = std::move(r)]() mutable {
            while (auto t = r.recibir_bloqueando()) {
                std::this_thread::sleep_for(f->demora_portapapeles);
                f->anotar("portapapeles: " + t->texto);
                std::move(t->escrito).enviar(true);
            }
        }).detach();
        return std::move(e);
    };
    return s;
}

// What the screen would have seen, at every repaint.
struct Vistas {
    std::mutex m;
    std::vector<std::string> solicitudes;  // "name · code" while a request is installed
    std::vector<std::string> fases;        // each new connecting text
    std::vector<std::string> claves;       // each new session key
};

// One program instance.
struct Equipo {
    // Over an in-memory endpoint of `red`; without one, the test sets `real`.
    explicit Equipo(std::shared_ptr<brinvel::nodo::RedFalsa> red = nullptr)
        : c(brinvel::estado_inicial(std::chrono::steady_clock::now()), contexto) {
        contexto->compartido = &c;
        // Tasks may repaint after this instance is gone: the hook holds only
        // what it records into and a weak handle of the state.
        contexto->al_repintar = [v = vistas_, estado = std::weak_ptr<brinvel::EstadoProtegido>(c.estado)] {
            auto fuerte = estado.lock();
            if (!fuerte) return;
            brinvel::GuardiaEstado g(*fuerte);
            const brinvel::Estado& e = *g;
            std::lock_guard l(v->m);
            if (e.sesiones.solicitud)
                v->solicitudes.push_back(e.sesiones.solicitud->tecnico + " · " + e.sesiones.solicitud->codigo);
            if (auto* f = e.sesiones.fase.texto(); f && (v->fases.empty() || v->fases.back() != *f))
                v->fases.push_back(*f);
            if (v->claves.empty() || v->claves.back() != e.equipo.clave) v->claves.push_back(e.equipo.clave);
        };
        if (red) nodo = red->nodo(secreto(), {std::string(brinvel::ALPN)});
        carpeta = std::filesystem::temp_directory_path() /
                  ("brinvel-red-" + std::to_string(::getpid()) + "-" + brinvel::a_hex(llave.publica()).substr(0, 12));
        std::filesystem::create_directories(carpeta);
    }
    ~Equipo() {
        contexto->compartido = nullptr;
        std::error_code e;
        std::filesystem::remove_all(carpeta, e);
    }
    Equipo(const Equipo&) = delete;
    Equipo& operator=(const Equipo&) = delete;

    brinvel::nodo::Secreto secreto() const {
        brinvel::nodo::Secreto s;
        std::copy(llave.semilla().begin(), llave.semilla().end(), s.begin());
        return s;
    }
    std::shared_ptr<brinvel::nodo::Nodo> punto() const {
        if (real) return real;
        return nodo;
    }

    // The network start over this instance's endpoint (registered at `directorio` when set).
    // `otro_nodo` replaces the endpoint (a decorator around `nodo`).
    void arrancar(brinvel::Runtime& rt, brinvel::TiemposRed t = tiempos_cortos(),
                  std::function<brinvel::Instante()> reloj = {},
                  std::shared_ptr<brinvel::nodo::Nodo> otro_nodo = nullptr) {
        brinvel::OpcionesRed op;
        op.servicios = crear_servicios(servicios);
        op.tiempos = t;
        op.registro.carpeta = carpeta;
        op.reloj = std::move(reloj);
        tarea = brinvel::TareaPropia(brinvel::lanzar(
            rt.ejecutor(),
            brinvel::arrancar_red(otro_nodo ? otro_nodo : punto(), llave, directorio, c, rt, std::move(op))));
    }

    // The technician's "Conectar" towards `destino` with `clave`.
    brinvel::Tarea conectar(brinvel::Runtime& rt, std::string destino, std::string clave,
                            brinvel::TiemposRed t = tiempos_cortos(), std::string tecnico = "Técnico de prueba") {
        brinvel::OpcionesConexion op;
        op.servicios = crear_servicios(servicios);
        op.tiempos = t;
        brinvel::PeticionConexion p;
        p.destino = std::move(destino);
        p.tecnico = std::move(tecnico);
        p.clave = std::move(clave);
        p.url = directorio.empty() ? "https://127.0.0.1:9" : directorio;
        return brinvel::lanzar(rt.ejecutor(),
                               brinvel::conectar_por_codigo(std::move(p), punto(), c, rt, std::move(op)));
    }

    std::string direccion() const { return brinvel::direccion_de_llave(llave.publica()); }

    template <class F>
    auto leer(F f) const {
        return brinvel::con_estado(c, f);
    }

    std::vector<std::string> avisos() const {
        return leer([](brinvel::Estado& e) {
            std::vector<std::string> v;
            for (const auto& a : e.avisos) v.push_back(a.texto);
            return v;
        });
    }
    bool tiene_aviso(std::string_view texto) const {
        for (const auto& a : avisos())
            if (a == texto) return true;
        return false;
    }
    std::vector<std::string> vistas() {
        std::lock_guard l(vistas_->m);
        return vistas_->solicitudes;
    }
    std::vector<std::string> fases() {
        std::lock_guard l(vistas_->m);
        return vistas_->fases;
    }
    std::vector<std::string> claves() {
        std::lock_guard l(vistas_->m);
        return vistas_->claves;
    }

    std::shared_ptr<ContextoFalso> contexto = std::make_shared<ContextoFalso>();
    brinvel::Compartido c;
    brinvel::LlaveSecreta llave = llave_nueva();
    std::shared_ptr<brinvel::nodo::NodoFalso> nodo;
    std::shared_ptr<brinvel::nodo::Nodo> real;  // a real endpoint instead of the fake one
    std::string directorio;                     // empty: no registration, lookups fail
    std::shared_ptr<ServiciosFalsos> servicios = std::make_shared<ServiciosFalsos>();
    std::filesystem::path carpeta;
    brinvel::TareaPropia tarea;
    std::shared_ptr<Vistas> vistas_ = std::make_shared<Vistas>();
};

// The person's hand on the helped computer: waits for a waiting request and
// answers it through the screen's own path.
// `salvo` skips a request made at that instant (an earlier one still there).
inline bool responder(brinvel::Runtime& rt, Equipo& equipo, std::optional<brinvel::Permisos> permisos,
                      bool recordar = false, std::chrono::milliseconds limite = 20s,
                      std::optional<brinvel::Instante> salvo = std::nullopt) {
    std::optional<brinvel::SolicitudVisible> vista;
    bool hay = esperar_que(
        [&] {
            vista = equipo.leer([&](brinvel::Estado& e) -> std::optional<brinvel::SolicitudVisible> {
                if (!e.sesiones.solicitud || !e.sesiones.solicitud->respuesta || e.sesiones.solicitud->creada == salvo)
                    return std::nullopt;
                return brinvel::SolicitudVisible{e.sesiones.solicitud->tecnico, e.sesiones.solicitud->codigo,
                                                 e.sesiones.solicitud->creada, e.sesiones.solicitud->llave};
            });
            return vista.has_value();
        },
        limite);
    if (!hay) return false;
    brinvel::App app(&rt, equipo.c, nullptr);
    app.casillas_solicitud.recordar = recordar;
    brinvel::DecisionSolicitud d;
    d.tipo = permisos ? brinvel::DecisionSolicitud::Tipo::Aceptada : brinvel::DecisionSolicitud::Tipo::Rechazada;
    if (permisos) d.permisos = *permisos;
    brinvel::aplicar_decision_solicitud(app, *vista, d);
    return true;
}

}  // namespace prueba

namespace prueba {

// Runs `a` on the runtime and waits for its value; a stuck test aborts.
template <class T>
T correr(brinvel::Runtime& rt, boost::asio::awaitable<T> a, std::chrono::seconds limite = 30s) {
    auto fut = boost::asio::co_spawn(rt.ejecutor(), std::move(a), boost::asio::use_future);
    if (fut.wait_for(limite) != std::future_status::ready) {
        ADD_FAILURE() << "la prueba no terminó a tiempo";
        std::fflush(nullptr);
        std::abort();
    }
    return fut.get();
}

}  // namespace prueba
