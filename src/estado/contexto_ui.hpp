// What tasks and threads may ask of the window toolkit: repaints, from any thread.
#pragma once

#include <chrono>
#include <memory>

namespace brinvel {

class ContextoUi {
public:
    virtual ~ContextoUi() = default;
    // Wakes the window loop for a new frame as soon as possible.
    virtual void pedir_repintado() = 0;
    // Asks for a frame no later than `espera` from now.
    virtual void pedir_repintado_tras(std::chrono::milliseconds espera) = 0;
    // The largest texture side the renderer accepts.
    virtual int lado_maximo_textura() const = 0;
};

}  // namespace brinvel
