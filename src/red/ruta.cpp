#include "red/ruta.hpp"

#include "nodo/nodo.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>

namespace brinvel {

namespace {

constexpr std::string_view ESTE_EQUIPO = "Este equipo";

bool estricto(const InformeRed& i) { return i.nat_estricto && !i.ipv6_global; }

}  // namespace

std::string texto_ruta(const nodo::Caminos& caminos) {
    if (!caminos.elegido) return "Estableciendo ruta…";
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(caminos.elegido->rtt).count();
    if (caminos.elegido->directo) return "Directa P2P · " + std::to_string(ms) + " ms";
    return "Por relevo cifrado · " + std::to_string(ms) + " ms (buscando directa)";
}

std::string texto_ruta(const nodo::Conexion& conexion) { return texto_ruta(conexion.caminos()); }

bool ruta_directa(const nodo::Caminos& caminos) { return caminos.elegido && caminos.elegido->directo; }

InformeRed informe_red(const std::optional<nodo::InformeRedNodo>& informe) {
    InformeRed r;
    if (!informe) return r;
    r.presente = true;
    r.udp = informe->udp_v4 || informe->udp_v6;
    r.ipv6_global = informe->ipv6_global;
    r.nat_estricto = informe->mapeo_varia_v4.value_or(false) || informe->mapeo_varia_v6.value_or(false);
    r.firewall = false;
    return r;
}

InformeRed informe_red(const nodo::Nodo& nodo) { return informe_red(nodo.informe_red()); }

std::string motivo_relevo(const InformeRed& propio, const std::optional<InformeRed>& remoto,
                          std::string_view nombre_par) {
    const std::string par(nombre_par);
    const std::string este(ESTE_EQUIPO);
    auto firewall = [](const std::string& quien) {
        return quien + ": el Firewall de Windows bloquea a Brinvel. Permítalo para conectar directo.";
    };
    auto udp = [](const std::string& quien) {
        return quien + ": su red no deja pasar UDP (firewall de empresa o antivirus). Así sólo se puede por relevo.";
    };
    if (propio.firewall) return firewall(este);
    if (remoto && remoto->firewall) return firewall(par);
    if (propio.presente && !propio.udp) return udp(este);
    if (remoto && remoto->presente && !remoto->udp) return udp(par);
    const bool propio_estricto = estricto(propio);
    const bool par_estricto = remoto && estricto(*remoto);
    if (propio_estricto && par_estricto)
        return "Los dos equipos están detrás de un NAT estricto (red de celular o CGNAT del proveedor): entre "
               "ellos no se puede abrir camino directo.";
    if (propio_estricto)
        return "Este equipo está detrás de un NAT estricto (red de celular o CGNAT del proveedor); puede impedir "
               "el camino directo.";
    if (par_estricto)
        return par +
               " está detrás de un NAT estricto (red de celular o CGNAT del proveedor); puede impedir el camino "
               "directo.";
    return "Los routers todavía no dejan pasar la conexión directa; se sigue intentando.";
}

boost::asio::awaitable<void> vigilar_ruta(std::shared_ptr<nodo::Conexion> conexion, Compartido compartido,
                                          bool entrante, std::chrono::milliseconds pasada) {
    boost::asio::steady_timer reloj(co_await boost::asio::this_coro::executor);
    for (;;) {
        auto caminos = conexion->caminos();
        auto texto = texto_ruta(caminos);
        const bool directa = ruta_directa(caminos);
        auto propio = con_estado(compartido,
                                 [](Estado& e) { return e.equipo.nodo ? informe_red(*e.equipo.nodo) : InformeRed{}; });
        con_estado(compartido, [&](Estado& e) {
            auto& ranura = entrante ? e.sesiones.sesion_entrante : e.sesiones.sesion_saliente;
            if (!ranura || ranura->conexion != conexion) return;
            ranura->ruta = std::move(texto);
            ranura->motivo_relevo =
                directa ? std::string() : motivo_relevo(propio, ranura->informe_remoto, ranura->nombre);
        });
        compartido.pedir_repintado();
        reloj.expires_after(pasada);
        co_await reloj.async_wait(boost::asio::use_awaitable);
    }
}

}  // namespace brinvel
