#include "red/salida.hpp"

#include "asincronia/limite.hpp"
#include "asincronia/runtime.hpp"
#include "nodo/nodo.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <vector>

namespace brinvel {

namespace asio = boost::asio;

asio::awaitable<void> cerrar_al_salir(Compartido c, TiemposRed t) {
    struct Abierta {
        std::shared_ptr<nodo::Conexion> conexion;
        EmisorCola<Mensaje> salida;
    };
    std::vector<Abierta> abiertas;
    std::shared_ptr<nodo::Nodo> nodo;
    con_estado(c, [&](Estado& e) {
        for (auto* s : {&e.sesiones.sesion_entrante, &e.sesiones.sesion_saliente})
            if (*s) abiertas.push_back(Abierta{(*s)->conexion, (*s)->salida});
        nodo = e.equipo.nodo;
    });
    for (auto& a : abiertas) a.salida.enviar(FinSesion{});
    if (!abiertas.empty()) {
        // Lets each session's writer put FinSesion on the wire.
        asio::steady_timer reloj(co_await asio::this_coro::executor, t.salida_pausa);
        co_await reloj.async_wait(asio::use_awaitable);
    }
    for (auto& a : abiertas)
        if (a.conexion) a.conexion->cerrar(0, "programa cerrado");
    if (nodo) {
        auto cerrar = nodo->cerrar();
        (void)co_await con_limite(t.salida_nodo, std::move(cerrar));
    }
}

void cerrar_red_al_salir(Runtime& runtime, const Compartido& compartido, TiemposRed tiempos) {
    auto hecho = asio::co_spawn(runtime.ejecutor(), cerrar_al_salir(compartido, tiempos), asio::use_future);
    (void)hecho.wait_for(tiempos.salida_total);
}

}  // namespace brinvel
