#include "asincronia/runtime.hpp"
#include "estado/estado.hpp"
#include "nodo/nodo.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace brinvel {

void terminar_sesion(Sesion& sesion, boost::asio::any_io_executor ejecutor, std::chrono::milliseconds espera) {
    sesion.salida.enviar(FinSesion{});
    if (!sesion.conexion) return;
    boost::asio::co_spawn(std::move(ejecutor), cerrar_luego(sesion.conexion, espera), boost::asio::detached);
}

void terminar_sesion(Sesion& sesion) {
    if (Runtime* r = Runtime::actual()) {
        terminar_sesion(sesion, r->ejecutor());
        return;
    }
    // Outside the runtime nothing can wait: close at once.
    sesion.salida.enviar(FinSesion{});
    if (sesion.conexion) sesion.conexion->cerrar(0, "fin");
}

boost::asio::awaitable<void> cerrar_luego(std::shared_ptr<nodo::Conexion> conexion, std::chrono::milliseconds espera) {
    boost::asio::steady_timer reloj(co_await boost::asio::this_coro::executor, espera);
    co_await reloj.async_wait(boost::asio::use_awaitable);
    conexion->cerrar(0, "fin");
}

}  // namespace brinvel
