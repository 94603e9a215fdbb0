#include "red/escritor_sesion.hpp"

#include "asincronia/tarea.hpp"
#include "proto/marco.hpp"

#include <boost/asio/this_coro.hpp>

#include <atomic>
#include <vector>

namespace brinvel {

namespace asio = boost::asio;

namespace {

using Marco = std::vector<uint8_t>;

// Writes the frames in order; each one's bytes stop counting once written.
asio::awaitable<void> escribir_marcos(ReceptorCola<Marco> marcos, std::unique_ptr<nodo::FlujoEnvio> envio,
                                      std::shared_ptr<std::atomic<size_t>> pendientes) {
    for (;;) {
        auto m = co_await marcos.recibir();
        if (!m) break;
        const size_t n = m->size();
        auto escrito = co_await envio->escribir_todo(*m);
        *pendientes -= n;
        if (!escrito) break;
    }
    (void)co_await envio->terminar();
}

}  // namespace

asio::awaitable<void> escritor_de_sesion(ReceptorCola<Mensaje> cola, std::unique_ptr<nodo::FlujoEnvio> envio,
                                         std::shared_ptr<nodo::Conexion> conexion, size_t presupuesto) {
    auto pendientes = std::make_shared<std::atomic<size_t>>(0);
    auto [marcos, receptor] = brinvel::cola<Marco>();
    Tarea escritura =
        lanzar(co_await asio::this_coro::executor, escribir_marcos(std::move(receptor), std::move(envio), pendientes));
    TareaPropia propia(escritura);
    for (;;) {
        auto m = co_await cola.recibir();
        if (!m) break;
        Marco marco(4);
        codificar_en(marco, *m);
        if (!poner_largo(marco)) break;
        if (*pendientes += marco.size(); *pendientes > presupuesto) {
            if (conexion) conexion->cerrar(0, MOTIVO_SALIDA_LLENA);
            co_return;
        }
        if (!marcos.enviar(std::move(marco))) break;  // a write failed
        if (std::holds_alternative<FinSesion>(*m)) break;
    }
    // The frames taken so far still go out, then the stream is finished.
    marcos = EmisorCola<Marco>();
    co_await escritura.esperar();
}

}  // namespace brinvel
