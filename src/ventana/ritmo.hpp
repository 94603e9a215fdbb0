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
// Frames after an event: release, what the click opens, its first visible frame.
inline constexpr int CUADROS_ASENTAR = 3;
// A wait may end this much before its deadline and still be woken by it.
inline constexpr std::chrono::milliseconds HOLGURA_DESPERTAR{3};
// The toolkit takes no frame as lasting no time at all.
inline constexpr double PASO_MINIMO_S = 1e-6;

using InstanteCuadro = std::chrono::steady_clock::time_point;

struct PedidosRepintado {
    std::optional<InstanteCuadro> inmediato;  // the earliest "repaint now"
    std::optional<InstanteCuadro> diferido;   // the earliest "repaint at"
};

// The moment of the next frame, or nothing (sleep until an event comes).
std::optional<InstanteCuadro> proximo_cuadro(const PedidosRepintado& pedidos, InstanteCuadro ultimo_cuadro,
                                             bool minimizada);

// Whether a wait for `proximo` (nothing: for an event) that ended at
// `despierto` was woken by an event or a "repaint now": false when by its own
// deadline alone (an animation's frame), which asks for no settling frames.
bool despertar_asienta(const PedidosRepintado& pedidos, std::optional<InstanteCuadro> proximo,
                       InstanteCuadro despierto);

// What a frame found, for the pacing after it.
struct CuadroHecho {
    InstanteCuadro fin;           // when it was done
    bool asentar = true;          // woken by an event or a "repaint now"
    bool con_entrada = false;     // input events came in it
    bool interfaz_cambio = true;  // what it laid out may still be moving
    bool por_mostrarse = false;   // a window in it is not on screen yet
};

// The frame loop's state from frame to frame, and what it decides with it.
// One frame per wake; a wake by an event or a "repaint now" is followed by a
// few paced frames (ImGui 1.86 needs them to see a click, press then
// release, open what it opens and show auto-sized windows, hidden on their
// first frame), which stop early when work alone woke the loop, far from any
// input, and nothing moves. It reads no clock and no window: each decision
// takes the readings and events it rests on.
class RitmoVentana {
public:
    explicit RitmoVentana(InstanteCuadro inicio) : ultimo_cuadro_(inicio) {}

    // The next frame starts at once, without waiting.
    bool sin_esperar() const { return sin_esperar_; }
    // When the last frame was done: the pacing counts from there.
    InstanteCuadro ultimo_cuadro() const { return ultimo_cuadro_; }
    // Fonts added now are the atlas made again: before the first frame the
    // toolkit's backend makes it itself.
    bool primer_cuadro_hecho() const { return primer_cuadro_hecho_; }

    // Whether the toolkit's backend asks the server for the window's size,
    // the focus and the pointer this frame: only when events came in this
    // frame or the one before (that one consumed the last click); otherwise
    // the values from then still stand.
    bool releer_ventana(bool con_eventos);
    // The frame's length in seconds at `tiempo`, stepped every frame (also
    // those without the backend); nothing for the first.
    std::optional<float> paso(double tiempo);
    // Whether this frame stays off screen because a new window in it
    // measures itself: never two in a row, and the next follows at once.
    bool sin_presentar(bool midiendose);
    // The frame is done: true when a settling frame is to be asked for,
    // INTERVALO_ANIMACION from now.
    bool terminar(const CuadroHecho& cuadro);
    // The frame applied window commands or left events it could not take:
    // the next one follows at once.
    void seguir_sin_esperar() { sin_esperar_ = true; }

private:
    bool sin_esperar_ = true;
    bool primer_cuadro_hecho_ = false;
    int por_asentar_ = 0;
    InstanteCuadro ultimo_cuadro_;
    int cuadros_sin_entrada_ = 0;
    bool con_eventos_antes_ = true;
    bool sin_presentar_antes_ = false;
    std::optional<double> tiempo_anterior_;
};

}  // namespace brinvel
