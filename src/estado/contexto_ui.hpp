// What tasks and threads may ask of the window toolkit, from any thread:
// repaints, and textures whose GL work the window does on its own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace brinvel {

struct Lienzo;
struct MosaicosDecodificados;

// A texture handle that any thread may hold, update and drop. The window
// makes, updates and deletes the texture itself on its own thread before it
// draws the next frame; every texture is linear both ways, clamped to its
// edges, without mipmaps.
class TexturaUi {
public:
    virtual ~TexturaUi() = default;
    virtual uint32_t ancho() const = 0;
    virtual uint32_t alto() const = 0;
    // The renderer's name for drawing, on the window's thread; 0 until made.
    virtual uintptr_t id() const = 0;
    // Queues each decoded tile as the new content of its rectangle (each must
    // fit inside the texture). `lienzo` holds the whole latest picture of
    // the texture's size: when too much is waiting, the texture is refreshed
    // from it at once instead.
    virtual void actualizar(MosaicosDecodificados mosaicos, std::shared_ptr<Lienzo> lienzo) = 0;
};

class ContextoUi {
public:
    virtual ~ContextoUi() = default;
    // Wakes the window loop for a new frame as soon as possible.
    virtual void pedir_repintado() = 0;
    // Asks for a frame no later than `espera` from now.
    virtual void pedir_repintado_tras(std::chrono::milliseconds espera) = 0;
    // The largest texture side the renderer accepts.
    virtual int lado_maximo_textura() const = 0;
    // A texture of ancho × alto, opaque black; returns at once.
    virtual std::shared_ptr<TexturaUi> crear_textura(const std::string& nombre, uint32_t ancho, uint32_t alto) = 0;
};

}  // namespace brinvel
