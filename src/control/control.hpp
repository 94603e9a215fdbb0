// The helped computer's "control" thread: the technician's input messages
// become synthetic pointer and keyboard input, mapped onto the display being
// captured.
#pragma once

#include "captura/geometria.hpp"
#include "control/cola_control.hpp"
#include "estado/estado.hpp"
#include "plataforma/inyector.hpp"
#include "proto/mensaje.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace brinvel {

// X gives synthetic events no double-click interval of its own.
inline constexpr std::chrono::milliseconds INTERVALO_DOBLE_CLIC{500};
// A key held by the technician repeats there, and every repeat comes here:
// a key down with no key event for this long lost its release on the way.
inline constexpr std::chrono::milliseconds GUARDIA_TECLA{2000};

// The global point for a position normalised to the captured display: 0 is
// its first point, 1 its last; NaN is the origin.
std::pair<int32_t, int32_t> punto_en_pantalla(const Geometria& g, float x, float y);

// The injection state of one session; only the thread touches it.
class Control {
public:
    using Reloj = std::function<std::chrono::steady_clock::time_point()>;

    explicit Control(
        Inyector& inyector, Reloj reloj = [] { return std::chrono::steady_clock::now(); },
        std::function<Geometria()> geometria = leer_geometria);

    // Typing stops between two characters once `parar` is set.
    void parar_con(const std::atomic<bool>& parar) { parar_ = &parar; }
    void manejar(const Mensaje& m);
    // When `vencer` has something to do, if ever.
    std::optional<std::chrono::steady_clock::time_point> plazo() const;
    // A key held past GUARDIA_TECLA is released; borrowed things that rested are given back.
    void vencer();
    // The end of the session: modifiers, keys and buttons still down are released.
    void terminar();

private:
    struct RegistroClics {
        int64_t clics = 0;
        std::chrono::steady_clock::time_point ultima;
    };

    void mover(float x, float y);
    void boton(const Boton& b);
    void sincronizar_modificadores(const Modificadores& nuevos);
    void tecla(const Tecla& t);
    void texto(const std::string& t);

    Inyector& inyector_;
    Reloj reloj_;
    std::function<Geometria()> geometria_;
    std::array<RegistroClics, 3> clics_;
    Modificadores modificadores_;
    std::vector<TeclaRemota> teclas_;                     // pressed through Tecla, not yet released
    std::array<bool, 3> botones_{};                       // pressed through Boton, not yet released
    std::chrono::steady_clock::time_point ultima_tecla_;  // the last key event
    const std::atomic<bool>* parar_;
};

// Body of the thread "control": injects the messages of the queue until it
// stops, then lets go of everything held. Without an injector it writes why
// on standard error and ends.
void hilo_control(ReceptorControl cola);
void hilo_control(ReceptorControl cola, Inyector& inyector);

// Starts the thread "control" and returns its queue's sending end.
Resultado<EmisorControl> iniciar_control();

}  // namespace brinvel
