#include "red/fases_entrante.hpp"

#include "asincronia/limite.hpp"
#include "asincronia/una_vez.hpp"
#include "base/texto.hpp"
#include "directorio/codigos.hpp"
#include "proto/marco.hpp"
#include "red/intentos.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <mutex>

namespace brinvel {

namespace {

namespace asio = boost::asio;
using std::chrono::steady_clock;

// The technician's code as the request shows it: the greeting's, only when it
// belongs to the key that connected.
std::string codigo_para_solicitud(const LlavePublica& llave, std::string_view codigo_saludo) {
    auto limpio = limpiar_codigo(codigo_saludo);
    if (comprobar_codigo(llave, limpio)) return agrupar_codigo(limpio);
    return agrupar_codigo(codigo_de_llave(llave, 0));
}

uint64_t minutos_de(std::chrono::seconds bloqueo) { return static_cast<uint64_t>(bloqueo.count() / 60); }

// Tells, one interval after the latest lock notice, the locks held back since.
asio::awaitable<void> avisar_bloqueos_callados(Compartido c, std::shared_ptr<ControlClaves> claves,
                                               std::chrono::milliseconds intervalo) {
    Instante cuando;
    {
        std::lock_guard l(claves->m);
        cuando = claves->avisos.ultimo.value_or(steady_clock::now()) + intervalo;
    }
    asio::steady_timer espera(co_await asio::this_coro::executor, cuando);
    co_await espera.async_wait(asio::use_awaitable);
    BloqueosATener b;
    {
        std::lock_guard l(claves->m);
        b = bloqueos_callados(claves->avisos, steady_clock::now());
    }
    if (b.cuantos > 0) avisar(c, texto_aviso_bloqueos(b.cuantos, b.minutos), false);
}

}  // namespace

asio::awaitable<Fase<Visitante>> recibir_saludo(Entrante& en) {
    const TiemposRed& t = en.entorno->tiempos;
    auto aceptar = en.conexion->aceptar_bi();
    auto flujo = co_await con_limite(t.flujo, std::move(aceptar));
    if (!flujo) co_return Error("el técnico no abrió la sesión a tiempo");
    if (!*flujo) co_return flujo->error();
    en.flujo = std::move(**flujo);

    auto leer = leer_mensaje<Mensaje>(*en.flujo.recepcion);
    auto primero = co_await con_limite(t.saludo, std::move(leer));
    if (!primero) co_return Error("el técnico no saludó a tiempo");
    if (!*primero) co_return primero->error();
    auto* saludo = std::get_if<Saludo>(&**primero);
    if (!saludo) co_return Error("saludo inválido");
    // From here the connection no longer counts against the endpoint's limit
    // on connections that have proved nothing.
    en.conexion->saludo_recibido();
    // A connection whose place went to another peer a moment before may still
    // hand over a greeting it had taken in: its key is not tried, since
    // nobody would hear the answer.
    if (en.conexion->cierre()) co_return Error("la conexión se cerró al llegar el saludo");

    if (saludo->version != VERSION_PROTOCOLO) co_return Rechazo{std::string(TEXTO_OTRA_VERSION)};
    Visitante v{std::move(*saludo), {}, en.conexion->llave_remota()};
    v.nombre = std::string(primeros_caracteres(v.saludo.nombre, MAXIMO_NOMBRE_TECNICO));
    co_return v;
}

std::optional<Fase<Admision>> admitir_recordado(Entrante& en, const Visitante& v) {
    const Compartido& c = en.compartido;
    // The remembered-access lookup, the busy check and the reservation: one hold.
    struct Recordado {
        std::optional<Acceso> acceso;
        std::optional<uint64_t> ticket;
    };
    auto rec = con_estado(c, [&](Estado& e) {
        Recordado r;
        r.acceso = buscar_acceso(e.accesos, v.llave);
        if (r.acceso) r.ticket = reservar_entrante(e);
        return r;
    });
    if (!rec.acceso) return std::nullopt;
    if (!rec.ticket) return Rechazo{std::string(TEXTO_OCUPADO)};

    en.reserva = ReservaEntrante(c, *rec.ticket);
    registrar_uso_acceso(c, rec.acceso->llave);
    avisar(c, v.nombre + " entró con acceso recordado", true);
    return Admision{rec.acceso->permisos, true};
}

asio::awaitable<Fase<void>> probar_clave(Entrante& en, const Visitante& v) {
    const Compartido& c = en.compartido;
    const TiemposRed& t = en.entorno->tiempos;
    if (recortar(v.saludo.clave).empty()) co_return Rechazo{std::string(TEXTO_PIDE_CLAVE)};
    const auto ids = identidades(v.llave, en.conexion->caminos());

    // The lockout check, the comparison and the count of a wrong key: one
    // hold, so no guess is ever compared against a key that its count
    // should already have replaced.
    struct PruebaClave {
        std::optional<uint64_t> minutos_bloqueado;
        bool correcta = false;
        std::optional<std::chrono::seconds> bloqueo;
        std::optional<BloqueosATener> avisar_bloqueos;  // the lock notice due now
        bool resumir_luego = false;                     // held back: a gathered notice is to be scheduled
        bool clave_cambiada = false;
        Instante turno{};
    };
    auto prueba = con_estado(c, [&](Estado& e) {
        PruebaClave r;
        const Instante ahora = en.entorno->ahora();
        r.minutos_bloqueado = minutos_bloqueo(e.equipo.intentos, ids, ahora);
        if (r.minutos_bloqueado) return r;
        r.correcta = comparar_clave(e.equipo.clave, v.saludo.clave);
        if (r.correcta) return r;
        r.bloqueo = registrar_clave_incorrecta(e.equipo.intentos, ids, ahora);
        std::lock_guard l(en.claves->m);
        r.clave_cambiada = contar_fallo_de_clave(en.claves->fallos, e.equipo.clave_creada);
        const Instante real = steady_clock::now();
        if (r.clave_cambiada) generar_clave(e, real);
        r.turno =
            turno_de_respuesta(en.claves->siguiente_respuesta, real, t.clave_incorrecta, t.ritmo_claves_incorrectas);
        if (r.bloqueo) {
            const bool pendiente = en.claves->avisos.resumen_pendiente;
            r.avisar_bloqueos = contar_bloqueo(en.claves->avisos, real, minutos_de(*r.bloqueo), t.avisos_bloqueo);
            r.resumir_luego = !r.avisar_bloqueos && !pendiente;
        }
        return r;
    });
    if (prueba.minutos_bloqueado) co_return Rechazo{texto_demasiados_intentos(*prueba.minutos_bloqueado)};

    if (!prueba.correcta) {
        c.pedir_repintado();
        // The person learns at once that the key changed, and of locks at a
        // pace of their own: a crowd of guessers cannot bury that notice.
        if (prueba.clave_cambiada) avisar(c, std::string(TEXTO_CLAVE_CAMBIADA), false);
        if (prueba.avisar_bloqueos)
            avisar(c, texto_aviso_bloqueos(prueba.avisar_bloqueos->cuantos, prueba.avisar_bloqueos->minutos), false);
        if (prueba.resumir_luego) {
            auto ejecutor = co_await asio::this_coro::executor;
            asio::co_spawn(ejecutor, avisar_bloqueos_callados(c, en.claves, t.avisos_bloqueo), asio::detached);
        }
        // Wrong keys wait for a time of their own, never for each other.
        asio::steady_timer turno(co_await asio::this_coro::executor, prueba.turno);
        co_await turno.async_wait(asio::use_awaitable);
        if (!prueba.bloqueo) co_return Rechazo{std::string(TEXTO_CLAVE_INCORRECTA)};
        co_return Rechazo{texto_demasiados_intentos(minutos_de(*prueba.bloqueo))};
    }
    olvidar_intentos(c, ids);
    co_return Fase<void>();
}

asio::awaitable<Fase<Admision>> pedir_permiso(Entrante& en, const Visitante& v) {
    const Compartido& c = en.compartido;
    const std::string codigo = codigo_para_solicitud(v.llave, v.saludo.codigo);
    auto canal = una_vez<RespuestaSolicitud>();
    auto& receptor = canal.second;
    const Instante creada = steady_clock::now();

    // Busy check, reservation and the request: one hold.
    std::optional<Solicitud> vieja;
    auto ticket = modificar(c, [&](Estado& e) -> std::optional<uint64_t> {
        auto propio = reservar_entrante(e);
        if (propio) vieja = instalar_solicitud(e, v.nombre, codigo, v.llave, std::move(canal.first), creada);
        return propio;
    });
    vieja.reset();
    if (!ticket) co_return Rechazo{std::string(TEXTO_OCUPADO)};
    en.reserva = ReservaEntrante(c, *ticket);

    auto respuesta = con_limite(en.entorno->tiempos.solicitud, receptor.recibir());
    auto cierre = en.conexion->cerrada();
    auto desenlace = co_await primero_de(std::move(respuesta), std::move(cierre));

    // Whatever the outcome, this task's own request goes.
    std::optional<Solicitud> propia;
    modificar(c, [&](Estado& e) {
        if (e.sesiones.solicitud && e.sesiones.solicitud->llave == v.llave.bytes &&
            e.sesiones.solicitud->creada == creada) {
            propia = std::move(e.sesiones.solicitud);
            e.sesiones.solicitud.reset();
        }
    });
    propia.reset();

    std::optional<Permisos> dados;
    if (desenlace.index() == 0) {
        auto& a = std::get<0>(desenlace);  // optional<optional<RespuestaSolicitud>>
        if (a && *a && **a) dados = ***a;
    }
    if (!dados) co_return Rechazo{std::string(TEXTO_NO_ACEPTO)};
    const bool recordado = con_estado(c, [&](Estado& e) { return buscar_acceso(e.accesos, v.llave).has_value(); });
    co_return Admision{*dados, recordado};
}

asio::awaitable<Fase<void>> enviar_aceptacion(Entrante& en, const Admision& a) {
    const auto& s = en.entorno->servicios;
    Aceptacion acept;
    acept.equipo = s.nombre_equipo ? s.nombre_equipo() : std::string();
    if (s.listar_pantallas) acept.pantallas = s.listar_pantallas();
    acept.control = a.permisos.control;
    acept.archivos = a.permisos.archivos;
    acept.portapapeles = a.permisos.portapapeles;
    acept.sistema = std::string(SISTEMA_PROPIO);
    acept.recordado = a.recordado;
    Mensaje m = std::move(acept);
    auto escribir = escribir_mensaje(*en.flujo.envio, m);
    auto escrito = co_await con_limite(en.entorno->tiempos.saludo, std::move(escribir));
    if (!escrito) co_return Error("el técnico no recibió la aceptación a tiempo");
    if (!*escrito) co_return escrito->error();
    co_return Fase<void>();
}

}  // namespace brinvel
