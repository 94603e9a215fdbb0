#include "red/inicio.hpp"

#include "asincronia/bloqueante.hpp"
#include "asincronia/limite.hpp"
#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "base/modo_captura_ventana.hpp"
#include "directorio/codigos.hpp"
#include "nodo/nodo.hpp"
#include "nodo/relevo_cliente.hpp"
#include "red/archivos.hpp"
#include "red/clave.hpp"
#include "red/entrante.hpp"
#include "red/intentos.hpp"
#include "red/registro_directorio.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brinvel {

namespace asio = boost::asio;

asio::awaitable<void> iniciar_red(std::string directorio, Servidores servidores, Compartido c, Runtime& runtime) {
    // What a run killed in the middle of a reception left behind goes first.
    auto recoger = [c] { recoger_recepciones_interrumpidas(carpeta_recibidos(), c); };
    co_await ejecutar_bloqueante(runtime, std::move(recoger));
    auto cargar = [] { return cargar_llave_equipo(); };
    LlaveSecreta llave = co_await ejecutar_bloqueante(runtime, std::move(cargar));
    nodo::Secreto secreto;
    std::copy(llave.semilla().begin(), llave.semilla().end(), secreto.begin());
    nodo::OpcionesNodo opciones;
    opciones.ca_extra = servidores.ca_extra;
    opciones.exigir_saludo = true;
    nodo::DireccionRelevo relevo{servidores.relevo, PUERTO_RELEVO_QUIC, PUERTO_STUN_SECUNDARIO};
    auto creado = nodo::Nodo::crear(runtime.ejecutor(), secreto, {std::string(ALPN)}, relevo, opciones);
    secreto.fill(0);
    if (!creado) {
        const std::string texto = "No se pudo iniciar la red: " + creado.error().mostrar();
        modificar(c, [&](Estado& e) { e.equipo.texto_red = texto; });
        co_return;
    }
    OpcionesRed red;
    red.registro.modo_captura = en_modo_captura_ventana();
    auto arrancar =
        arrancar_red(std::move(*creado), std::move(llave), std::move(directorio), c, runtime, std::move(red));
    co_await std::move(arrancar);
}

asio::awaitable<void> arrancar_red(std::shared_ptr<nodo::Nodo> nodo, LlaveSecreta llave, std::string directorio,
                                   Compartido c, Runtime& runtime, OpcionesRed opciones) {
    auto entorno = std::make_shared<EntornoRed>();
    entorno->runtime = &runtime;
    entorno->servicios = std::move(opciones.servicios);
    entorno->tiempos = opciones.tiempos;
    if (opciones.reloj) entorno->reloj = std::move(opciones.reloj);
    const TiemposRed t = opciones.tiempos;
    auto ejecutor = runtime.ejecutor();

    modificar(c, [&](Estado& e) { e.equipo.nodo = nodo; });

    const LlavePublica propia = nodo->llave_publica();
    const uint8_t variante = opciones.registro.carpeta ? leer_variante(*opciones.registro.carpeta) : leer_variante();
    std::string direccion = direccion_de_llave(propia);
    std::string codigo = codigo_de_llave(propia, variante);
    modificar(c, [&](Estado& e) {
        e.equipo.direccion = std::move(direccion);
        e.equipo.codigo = std::move(codigo);
        e.equipo.texto_red = "Conectando a la red…";
    });

    lanzar(ejecutor, rotar_clave(c, t));
    if (!directorio.empty())
        lanzar(ejecutor, registrar_en_directorio(runtime.bloqueante(), directorio, llave, c, opciones.registro));
    lanzar(ejecutor, esperar_en_linea(nodo, c, t));

    auto claves = std::make_shared<ControlClaves>();
    for (;;) {
        auto intento = co_await nodo->aceptar();
        if (!intento) break;
        lanzar(ejecutor, atender_conexiones(std::move(intento), c, claves, entorno));
    }
}

asio::awaitable<void> esperar_en_linea(std::shared_ptr<nodo::Nodo> nodo, Compartido c, TiemposRed t) {
    auto espera = nodo->esperar_en_linea();
    bool en_linea = co_await con_limite(t.en_linea, std::move(espera));
    auto mostrar = [&](bool si) {
        modificar(c, [&](Estado& e) {
            e.equipo.en_linea = si ? 1 : 0;
            e.equipo.texto_red = si ? "Listo para recibir asistencia" : "Sin internet: sólo equipos de la misma red";
        });
    };
    mostrar(en_linea);
    // A code read out while the relay is gone reaches nobody: the status
    // says so as soon as the link drops, and again when it is back.
    std::weak_ptr<nodo::Nodo> vigilado = nodo;
    nodo.reset();
    asio::steady_timer reloj(co_await asio::this_coro::executor);
    for (;;) {
        reloj.expires_after(t.vigilancia_enlace);
        co_await reloj.async_wait(asio::use_awaitable);
        auto n = vigilado.lock();
        if (!n || !con_estado(c, [&](Estado& e) { return e.equipo.nodo == n; })) co_return;
        if (n->en_linea() != en_linea) mostrar(en_linea = !en_linea);
    }
}

asio::awaitable<void> rotar_clave(Compartido c, TiemposRed t) {
    asio::steady_timer reloj(co_await asio::this_coro::executor);
    for (;;) {
        reloj.expires_after(t.rotacion);
        co_await reloj.async_wait(asio::use_awaitable);
        const bool nueva = con_estado(c, [&](Estado& e) {
            const Instante ahora = std::chrono::steady_clock::now();
            if (tiempo_restante_clave(e.equipo.clave_creada, ahora, t.vigencia_clave) !=
                std::chrono::nanoseconds::zero())
                return false;
            generar_clave(e, ahora);
            return true;
        });
        if (nueva) c.pedir_repintado();
    }
}

}  // namespace brinvel
