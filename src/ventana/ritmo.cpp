#include "ventana/ritmo.hpp"

#include <algorithm>
#include <utility>

namespace brinvel {

std::optional<InstanteCuadro> proximo_cuadro(const PedidosRepintado& pedidos, InstanteCuadro ultimo_cuadro,
                                             bool minimizada) {
    std::optional<InstanteCuadro> r = pedidos.inmediato;
    if (pedidos.diferido) {
        const InstanteCuadro piso = ultimo_cuadro + (minimizada ? INTERVALO_MINIMIZADA : INTERVALO_ANIMACION);
        const InstanteCuadro d = std::max(*pedidos.diferido, piso);
        r = r ? std::min(*r, d) : d;
    }
    return r;
}

bool despertar_asienta(const PedidosRepintado& pedidos, std::optional<InstanteCuadro> proximo,
                       InstanteCuadro despierto) {
    if (!proximo) return true;
    // The wait may end a little before its deadline.
    return pedidos.inmediato.has_value() || despierto + HOLGURA_DESPERTAR < *proximo;
}

bool RitmoVentana::releer_ventana(bool con_eventos) {
    const bool antes = std::exchange(con_eventos_antes_, con_eventos);
    return con_eventos || antes;
}

std::optional<float> RitmoVentana::paso(double tiempo) {
    const std::optional<double> antes = std::exchange(tiempo_anterior_, tiempo);
    if (!antes) return std::nullopt;
    return static_cast<float>(std::max(tiempo - *antes, PASO_MINIMO_S));
}

bool RitmoVentana::sin_presentar(bool midiendose) {
    sin_presentar_antes_ = !sin_presentar_antes_ && midiendose;
    return sin_presentar_antes_;
}

bool RitmoVentana::terminar(const CuadroHecho& cuadro) {
    primer_cuadro_hecho_ = true;
    ultimo_cuadro_ = cuadro.fin;
    // A frame kept off screen is followed at once by the one that shows it.
    sin_esperar_ = sin_presentar_antes_;
    cuadros_sin_entrada_ = cuadro.con_entrada ? 0 : cuadros_sin_entrada_ + 1;
    if (cuadro.asentar || cuadro.con_entrada) por_asentar_ = CUADROS_ASENTAR;
    // Woken by work alone (new tiles, the route's text), far from any
    // input, and the laid-out interface came out as before: the frames that
    // let a click or a new window settle have nothing to settle.
    if (cuadros_sin_entrada_ > CUADROS_ASENTAR && !cuadro.interfaz_cambio && !cuadro.por_mostrarse) por_asentar_ = 0;
    if (por_asentar_ == 0) return false;
    --por_asentar_;
    return true;
}

}  // namespace brinvel
