#include "red/entrante.hpp"

#include "asincronia/limite.hpp"
#include "directorio/codigos.hpp"
#include "base/texto.hpp"
#include "nodo/nodo.hpp"
#include "proto/marco.hpp"
#include "red/intentos.hpp"
#include "red/ruta.hpp"
#include "red/sesion_equipo.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstdio>

namespace brinvel {

namespace {

namespace asio = boost::asio;
using std::chrono::steady_clock;

std::atomic<uint64_t> SIGUIENTE_RESERVA{1};

void fallo_entrante(const Error& e) { std::fprintf(stderr, "sesión entrante: %s\n", e.mostrar().c_str()); }

asio::awaitable<void> escribir_y_terminar(nodo::FlujoEnvio& envio, Mensaje mensaje) {
    (void)co_await escribir_mensaje(envio, mensaje);
    (void)co_await envio.terminar();
}

asio::awaitable<void> dormir(std::chrono::milliseconds d) {
    asio::steady_timer reloj(co_await asio::this_coro::executor, d);
    co_await reloj.async_wait(asio::use_awaitable);
}

std::chrono::milliseconds resto_hasta(steady_clock::time_point limite) {
    auto ahora = steady_clock::now();
    if (ahora >= limite) return std::chrono::milliseconds::zero();
    return std::chrono::ceil<std::chrono::milliseconds>(limite - ahora);
}

// The technician's code as the request shows it: the greeting's, only when it
// belongs to the key that connected.
std::string codigo_para_solicitud(const LlavePublica& llave, std::string_view codigo_saludo) {
    auto limpio = limpiar_codigo(codigo_saludo);
    if (comprobar_codigo(llave, limpio)) return agrupar_codigo(limpio);
    return agrupar_codigo(codigo_de_llave(llave, 0));
}

}  // namespace

std::string texto_demasiados_intentos(uint64_t minutos) {
    return "Demasiados intentos fallidos. Intente de nuevo en " + std::to_string(minutos) + " min.";
}

std::string texto_aviso_bloqueo(uint64_t minutos) {
    return "Se bloqueó " + std::to_string(minutos) + " min a un equipo que probó claves equivocadas.";
}

bool entrante_ocupado(const Estado& e) {
    return e.sesion_entrante.has_value() || e.solicitud.has_value() || e.reserva_entrante.has_value();
}

std::optional<uint64_t> reservar_entrante(Estado& e) {
    if (entrante_ocupado(e)) return std::nullopt;
    e.reserva_entrante = SIGUIENTE_RESERVA.fetch_add(1);
    return e.reserva_entrante;
}

void soltar_reserva(Estado& e, uint64_t ticket) {
    if (e.reserva_entrante == ticket) e.reserva_entrante.reset();
}

ReservaEntrante::~ReservaEntrante() {
    if (!ticket_ || !compartido_) return;
    con_estado(*compartido_, [&](Estado& e) { soltar_reserva(e, *ticket_); });
}

ReservaEntrante& ReservaEntrante::operator=(ReservaEntrante&& o) noexcept {
    if (this != &o) {
        if (ticket_ && compartido_) con_estado(*compartido_, [&](Estado& e) { soltar_reserva(e, *ticket_); });
        compartido_ = std::move(o.compartido_);
        ticket_ = std::exchange(o.ticket_, std::nullopt);
    }
    return *this;
}

void ReservaEntrante::soltar_en(Estado& e) {
    if (ticket_) soltar_reserva(e, *ticket_);
    ticket_.reset();
}

asio::awaitable<void> esperar_ruta_directa(const nodo::Conexion& conexion, const TiemposRed& tiempos) {
    const auto limite = steady_clock::now() + tiempos.ruta_directa;
    for (;;) {
        auto resto = resto_hasta(limite);
        if (resto == std::chrono::milliseconds::zero()) co_return;
        // A connection that has ended has no paths to read.
        if (conexion.cierre()) co_return;
        if (ruta_directa(conexion.caminos())) co_return;
        co_await dormir(std::min(tiempos.sondeo_ruta, resto));
    }
}

asio::awaitable<void> enviar_despedida(nodo::FlujoEnvio& envio, nodo::Conexion& conexion, std::string texto,
                                       std::chrono::milliseconds limite) {
    const auto fin = steady_clock::now() + limite;
    Mensaje m = Despedida{std::move(texto)};
    // A peer that grants no room must not hold this task: the write is bounded.
    auto escribir = escribir_y_terminar(envio, std::move(m));
    (void)co_await con_limite(limite, std::move(escribir));
    auto cerrada = conexion.cerrada();
    (void)co_await con_limite(resto_hasta(fin), std::move(cerrada));
}

asio::awaitable<void> atender_conexiones(std::shared_ptr<nodo::Intento> intento, Compartido c,
                                         std::shared_ptr<ControlClaves> claves, EntornoCompartido entorno) {
    const TiemposRed& t = entorno->tiempos;
    auto establecida = co_await intento->establecer();
    if (!establecida) co_return;
    std::shared_ptr<nodo::Conexion> conexion = std::move(*establecida);

    co_await esperar_ruta_directa(*conexion, t);

    auto aceptar = conexion->aceptar_bi();
    auto flujo = co_await con_limite(t.flujo, std::move(aceptar));
    if (!flujo) {
        fallo_entrante(Error("el técnico no abrió la sesión a tiempo"));
        co_return;
    }
    if (!*flujo) {
        fallo_entrante(flujo->error());
        co_return;
    }
    nodo::FlujoBi bi = std::move(**flujo);

    auto leer = leer_mensaje<Mensaje>(*bi.recepcion);
    auto primero = co_await con_limite(t.saludo, std::move(leer));
    if (!primero) {
        fallo_entrante(Error("el técnico no saludó a tiempo"));
        co_return;
    }
    if (!*primero) {
        fallo_entrante(primero->error());
        co_return;
    }
    auto* saludo_p = std::get_if<Saludo>(&**primero);
    if (!saludo_p) {
        fallo_entrante(Error("saludo inválido"));
        co_return;
    }
    const Saludo saludo = std::move(*saludo_p);
    // From here the connection no longer counts against the endpoint's limit
    // on connections that have proved nothing.
    conexion->saludo_recibido();

    auto rechazar = [&](std::string texto) { return enviar_despedida(*bi.envio, *conexion, std::move(texto), t.cierre); };

    if (saludo.version != VERSION_PROTOCOLO) {
        auto r = rechazar(std::string(TEXTO_OTRA_VERSION));
        co_await std::move(r);
        co_return;
    }

    const std::string nombre(primeros_caracteres(saludo.nombre, MAXIMO_NOMBRE_TECNICO));
    const LlavePublica llave = conexion->llave_remota();

    // The remembered-access lookup, the busy check and the reservation: one hold.
    struct Recordado {
        std::optional<Acceso> acceso;
        std::optional<uint64_t> ticket;
    };
    auto rec = con_estado(c, [&](Estado& e) {
        Recordado r;
        r.acceso = buscar_acceso(e.accesos, llave);
        if (r.acceso) r.ticket = reservar_entrante(e);
        return r;
    });

    ReservaEntrante reserva;
    Permisos permisos;
    bool recordado = false;

    if (rec.acceso) {
        if (!rec.ticket) {
            auto r = rechazar(std::string(TEXTO_OCUPADO));
            co_await std::move(r);
            co_return;
        }
        reserva = ReservaEntrante(c, *rec.ticket);
        registrar_uso_acceso(c, rec.acceso->llave);
        avisar(c, nombre + " entró con acceso recordado", true);
        permisos = rec.acceso->permisos;
        recordado = true;
    } else {
        if (recortar(saludo.clave).empty()) {
            auto r = rechazar(std::string(TEXTO_PIDE_CLAVE));
            co_await std::move(r);
            co_return;
        }
        const auto ids = identidades(llave, conexion->caminos());

        // The lockout check, the comparison and the count of a wrong key: one
        // hold, so no guess is ever compared against a key that its count
        // should already have replaced.
        struct PruebaClave {
            std::optional<uint64_t> minutos_bloqueado;
            bool correcta = false;
            std::optional<std::chrono::seconds> bloqueo;
            bool clave_cambiada = false;
            Instante turno{};
        };
        auto prueba = con_estado(c, [&](Estado& e) {
            PruebaClave r;
            const Instante ahora = entorno->ahora();
            r.minutos_bloqueado = minutos_bloqueo(e.intentos, ids, ahora);
            if (r.minutos_bloqueado) return r;
            r.correcta = comparar_clave(e.clave, saludo.clave);
            if (r.correcta) return r;
            r.bloqueo = registrar_clave_incorrecta(e.intentos, ids, ahora);
            std::lock_guard l(claves->m);
            r.clave_cambiada = contar_fallo_de_clave(claves->fallos, e.clave_creada);
            const Instante real = steady_clock::now();
            if (r.clave_cambiada) generar_clave(e, real);
            r.turno = turno_de_respuesta(claves->siguiente_respuesta, real, t.clave_incorrecta,
                                         t.ritmo_claves_incorrectas);
            return r;
        });
        if (prueba.minutos_bloqueado) {
            auto r = rechazar(texto_demasiados_intentos(*prueba.minutos_bloqueado));
            co_await std::move(r);
            co_return;
        }
        if (!prueba.correcta) {
            c.pedir_repintado();
            // Wrong keys wait for a time of their own, never for each other.
            co_await dormir(resto_hasta(prueba.turno));
            if (prueba.clave_cambiada) avisar(c, std::string(TEXTO_CLAVE_CAMBIADA), false);
            std::string texto(TEXTO_CLAVE_INCORRECTA);
            if (prueba.bloqueo) {
                const auto min = static_cast<uint64_t>(prueba.bloqueo->count() / 60);
                avisar(c, texto_aviso_bloqueo(min), false);
                texto = texto_demasiados_intentos(min);
            }
            auto r = rechazar(std::move(texto));
            co_await std::move(r);
            co_return;
        }
        olvidar_intentos(c, ids);

        // Busy check, reservation and the request: one hold.
        const std::string codigo = codigo_para_solicitud(llave, saludo.codigo);
        auto canal = una_vez<RespuestaSolicitud>();
        auto& receptor = canal.second;
        const Instante creada = steady_clock::now();
        std::optional<Solicitud> vieja;
        auto ticket = modificar(c, [&](Estado& e) -> std::optional<uint64_t> {
            auto propio = reservar_entrante(e);
            if (propio) vieja = instalar_solicitud(e, nombre, codigo, llave, std::move(canal.first), creada);
            return propio;
        });
        vieja.reset();
        if (!ticket) {
            auto r = rechazar(std::string(TEXTO_OCUPADO));
            co_await std::move(r);
            co_return;
        }
        reserva = ReservaEntrante(c, *ticket);

        auto respuesta = con_limite(t.solicitud, receptor.recibir());
        auto cierre = conexion->cerrada();
        auto desenlace = co_await primero_de(std::move(respuesta), std::move(cierre));

        // Whatever the outcome, this task's own request goes.
        std::optional<Solicitud> propia;
        modificar(c, [&](Estado& e) {
            if (e.solicitud && e.solicitud->llave == llave.bytes && e.solicitud->creada == creada) {
                propia = std::move(e.solicitud);
                e.solicitud.reset();
            }
        });
        propia.reset();

        std::optional<Permisos> dados;
        if (desenlace.index() == 0) {
            auto& a = std::get<0>(desenlace);  // optional<optional<RespuestaSolicitud>>
            if (a && *a && **a) dados = ***a;
        }
        if (!dados) {
            auto r = rechazar(std::string(TEXTO_NO_ACEPTO));
            co_await std::move(r);
            co_return;
        }
        permisos = *dados;
        recordado = con_estado(c, [&](Estado& e) { return buscar_acceso(e.accesos, llave).has_value(); });
    }

    const auto& s = entorno->servicios;
    Aceptacion acept;
    acept.equipo = s.nombre_equipo ? s.nombre_equipo() : std::string();
    if (s.listar_pantallas) acept.pantallas = s.listar_pantallas();
    acept.control = permisos.control;
    acept.archivos = permisos.archivos;
    acept.portapapeles = permisos.portapapeles;
    acept.sistema = std::string(SISTEMA_PROPIO);
    acept.recordado = recordado;
    Mensaje m = std::move(acept);
    // Bounded, so that a peer that reads nothing cannot keep this computer busy.
    auto escribir = escribir_mensaje(*bi.envio, m);
    auto escrito = co_await con_limite(t.saludo, std::move(escribir));
    if (!escrito) {
        fallo_entrante(Error("el técnico no recibió la aceptación a tiempo"));
        co_return;
    }
    if (!*escrito) {
        fallo_entrante(escrito->error());
        co_return;
    }

    DatosSesionEquipo datos{conexion,  std::move(bi.envio), std::move(bi.recepcion), nombre, saludo.textura_maxima,
                            permisos, recordado};
    co_await sesion_equipo(std::move(datos), c, std::move(reserva), entorno);
}

}  // namespace brinvel
