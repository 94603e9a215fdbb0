// When the frame loop draws its next frame. Repaints asked "now" (state
// changed, a texture arrived) are drawn at once; repaints asked for later
// (spinners, countdowns, the frame that settles hover after input) are paced,
// so an animation never costs more than 30 frames a second. While the window
// is iconified timers wake it once a second, for the application's own work:
// those frames draw nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace brinvel {

inline constexpr std::chrono::milliseconds INTERVALO_ANIMACION{34};  // ≤ 30 frames a second
inline constexpr std::chrono::milliseconds INTERVALO_MINIMIZADA{1000};

using InstanteCuadro = std::chrono::steady_clock::time_point;

struct PedidosRepintado {
    std::optional<InstanteCuadro> inmediato;  // the earliest "repaint now"
    std::optional<InstanteCuadro> diferido;   // the earliest "repaint at"
};

// The moment of the next frame, or nothing (sleep until an event comes).
std::optional<InstanteCuadro> proximo_cuadro(const PedidosRepintado& pedidos, InstanteCuadro ultimo_cuadro,
                                             bool minimizada);

}  // namespace brinvel
