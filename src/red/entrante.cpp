#include "red/entrante.hpp"

#include "asincronia/limite.hpp"
#include "nodo/nodo.hpp"
#include "proto/marco.hpp"
#include "red/fases_entrante.hpp"
#include "red/ruta.hpp"
#include "red/sesion_equipo.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <cstdio>
#include <variant>

namespace brinvel {

namespace {

namespace asio = boost::asio;
using std::chrono::steady_clock;

std::atomic<uint64_t> SIGUIENTE_RESERVA{1};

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

}  // namespace

std::string texto_demasiados_intentos(uint64_t minutos) {
    return "Demasiados intentos fallidos. Intente de nuevo en " + std::to_string(minutos) + " min.";
}

std::string texto_aviso_bloqueo(uint64_t minutos) {
    return "Se bloqueó " + std::to_string(minutos) + " min a un equipo que probó claves equivocadas.";
}

std::string texto_aviso_bloqueos(uint32_t cuantos, uint64_t minutos) {
    if (cuantos <= 1) return texto_aviso_bloqueo(minutos);
    return "Se bloquearon " + std::to_string(cuantos) + " equipos que probaron claves equivocadas, hasta por " +
           std::to_string(minutos) + " min.";
}

bool entrante_ocupado(const Estado& e) {
    return e.sesiones.sesion_entrante.has_value() || e.sesiones.solicitud.has_value() ||
           e.sesiones.reserva_entrante.has_value();
}

std::optional<uint64_t> reservar_entrante(Estado& e) {
    if (entrante_ocupado(e)) return std::nullopt;
    e.sesiones.reserva_entrante = SIGUIENTE_RESERVA.fetch_add(1);
    return e.sesiones.reserva_entrante;
}

void soltar_reserva(Estado& e, uint64_t ticket) {
    if (e.sesiones.reserva_entrante == ticket) e.sesiones.reserva_entrante.reset();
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

namespace {

void fallo_entrante(const Error& e) { std::fprintf(stderr, "sesión entrante: %s\n", e.mostrar().c_str()); }

// The handshake, phase by phase; what it gives back is what the session needs.
asio::awaitable<Fase<DatosSesionEquipo>> atender_conexion(Entrante& en) {
    using namespace asio::experimental::awaitable_operators;
    // The greeting is read while the direct path is looked for: a connection
    // gives up its place among those without a greeting as soon as it greets,
    // not after the look. The key test still comes after both, so that it
    // sees the path the connection settled on.
    auto ruta = esperar_ruta_directa(*en.conexion, en.entorno->tiempos);
    auto saludo = recibir_saludo(en);
    auto ambos = std::move(ruta) && std::move(saludo);
    auto visitante = co_await std::move(ambos);
    if (!visitante) co_return visitante.error();
    // A remembered technician needs neither the key nor the person's answer.
    auto admision = admitir_recordado(en, *visitante);
    if (!admision) {
        auto probada = co_await probar_clave(en, *visitante);
        if (!probada) co_return probada.error();
        admision = co_await pedir_permiso(en, *visitante);
    }
    if (!*admision) co_return admision->error();
    auto enviada = co_await enviar_aceptacion(en, **admision);
    if (!enviada) co_return enviada.error();
    co_return DatosSesionEquipo{en.conexion,
                                std::move(en.flujo.envio),
                                std::move(en.flujo.recepcion),
                                std::move(visitante->nombre),
                                visitante->saludo.textura_maxima,
                                (*admision)->permisos,
                                (*admision)->recordado};
}

// The one way out short of a session: a refusal is told to the technician,
// an error only to this computer's log.
asio::awaitable<void> salir(Entrante& en, Salida salida) {
    if (auto* rechazo = std::get_if<Rechazo>(&salida)) {
        co_await enviar_despedida(*en.flujo.envio, *en.conexion, std::move(rechazo->texto), en.entorno->tiempos.cierre);
    } else {
        fallo_entrante(std::get<Error>(salida));
    }
}

}  // namespace

asio::awaitable<void> atender_conexiones(std::shared_ptr<nodo::Intento> intento, Compartido c,
                                         std::shared_ptr<ControlClaves> claves, EntornoCompartido entorno) {
    auto establecida = co_await intento->establecer();
    // A connection that never came up ends silently.
    if (!establecida) co_return;
    Entrante en{std::move(*establecida), std::move(c), std::move(claves), std::move(entorno), {}, {}};
    auto datos = co_await atender_conexion(en);
    if (datos)
        co_await sesion_equipo(std::move(*datos), en.compartido, std::move(en.reserva), en.entorno);
    else
        co_await salir(en, std::move(datos).error());
}

}  // namespace brinvel
