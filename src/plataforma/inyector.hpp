// Synthetic pointer and keyboard input, as if from the local devices. The
// control thread drives one injector; the X11 one posts through XTest.
#pragma once

#include "base/error.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace brinvel {

// Mouse buttons, in the order of the session messages.
enum class BotonSistema { primario, secundario, medio };

// Keys named by the control layer.
enum class TeclaFija {
    enter,
    tab,
    retroceso,
    escape,
    espacio,
    suprimir,
    insertar,
    inicio,
    fin,
    repag,
    avpag,
    izquierda,
    derecha,
    arriba,
    abajo,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    control,
    mayusculas,
    alt,
    comando,
};

class Inyector {
public:
    virtual ~Inyector() = default;
    // Moves the pointer to a point in global coordinates.
    virtual void mover(int32_t x, int32_t y) = 0;
    // `clics` is the click series this press belongs to (1, 2 for a double
    // click…); systems that count clicks themselves ignore it.
    virtual void boton(BotonSistema b, bool pulsado, int64_t clics) = 0;
    // Wheel steps: positive dy toward the person (down), positive dx right.
    virtual void rueda(int32_t dx, int32_t dy) = 0;
    virtual void tecla(TeclaFija t, bool pulsada) = 0;
    // The key that types `c` in the current layout.
    virtual void caracter(char32_t c, bool pulsada) = 0;
    // Types text exactly, whatever modifiers are held or locked: printable
    // characters, '\n' as the Return key and '\t' as the Tab key. Stops
    // between two characters once `parar` is set.
    virtual void escribir(std::u32string_view texto, const std::atomic<bool>& parar) = 0;
    // After each handled message.
    virtual void fin_de_mensaje() {}
    // When something borrowed from the system has rested long enough to be
    // given back; nothing when nothing is borrowed.
    virtual std::optional<std::chrono::steady_clock::time_point> proxima_devolucion() const { return std::nullopt; }
    // Gives back what has rested long enough.
    virtual void devolver_ociosos() {}
    // The thread ends: give back whatever was borrowed from the system.
    virtual void terminar() {}
};

// The injector of this platform, on the calling thread's own connection.
Resultado<std::unique_ptr<Inyector>> inyector_del_sistema();

// A key code borrowed for a character keeps it until it has not been typed
// for this long (a program may look a key event up well after it came, and
// finds what the key carries then), unless every program that got it tells
// sooner that it has handled its keys.
inline constexpr std::chrono::milliseconds REPOSO_PRESTAMO{1000};

Resultado<std::unique_ptr<Inyector>> inyector_x11(std::chrono::milliseconds reposo = REPOSO_PRESTAMO);

}  // namespace brinvel
