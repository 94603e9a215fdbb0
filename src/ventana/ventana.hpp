// What the frame driver may ask of the window (size, level, buttons, focus,
// screenshot) and how textures reach the renderer. The shell implements both
// for GLFW; tests use fakes.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brinvel {

// What the window reports in the current frame.
struct EstadoVentana {
    bool minimizada = false;
    bool maximizada = false;
    bool pantalla_completa = false;
    ImVec2 tamano_interior{0, 0};
    std::optional<ImVec2> posicion_exterior;
    std::optional<ImVec2> tamano_monitor;
    bool enfocada = true;  // the window has the keyboard focus
};

// One input event as the window received it, in arrival order. Key and button
// codes are the shell's (GLFW) codes.
struct EventoEntrada {
    enum class Tipo { Tecla, Caracter, Movimiento, Boton, Rueda, Foco, Soltar };
    Tipo tipo = Tipo::Tecla;
    int tecla = 0;
    int accion = 0;      // 0 released, 1 pressed, 2 repeated
    std::string nombre;  // the layout's character for the key, empty when none
    bool altgr = false;  // a Right Alt that the layout uses as AltGr
    char32_t caracter = 0;
    ImVec2 posicion{0, 0};  // pointer position, for moves and buttons
    int boton = 0;
    bool pulsado = false;
    ImVec2 rueda{0, 0};  // whole notches; +y is the wheel turned away from the user
    bool enfocada = false;
    std::vector<std::string> rutas;  // files dropped
};

enum class NivelVentana { Normal, SiempreEncima };

// A picture of the window: rows top to bottom, 8-bit RGBA.
struct CapturaVentana {
    int ancho = 0;
    int alto = 0;
    std::vector<uint8_t> rgba;
};

using ManejadorCaptura = std::function<void(const CapturaVentana&)>;

// Commands are applied by the shell after the frame that sends them.
class ComandosVentana {
public:
    virtual ~ComandosVentana() = default;
    virtual EstadoVentana estado() const = 0;
    virtual void minimizar(bool si) = 0;
    virtual void maximizar(bool si) = 0;
    virtual void pantalla_completa(bool si) = 0;
    virtual void redimensionable(bool si) = 0;
    virtual void botones(bool cerrar, bool minimizar, bool maximizar) = 0;
    virtual void tamano_interior(ImVec2 tamano) = 0;
    virtual void tamano_minimo(ImVec2 tamano) = 0;
    virtual void posicion_exterior(ImVec2 posicion) = 0;
    virtual void nivel(NivelVentana nivel) = 0;
    virtual void enfocar() = 0;
    virtual void pedir_atencion() = 0;
    // The handler receives the next drawn frame.
    virtual void capturar(ManejadorCaptura manejador) = 0;
    // The input events received since the previous frame, in order.
    virtual const std::vector<EventoEntrada>& eventos() const {
        static const std::vector<EventoEntrada> ninguno;
        return ninguno;
    }
    // The crosshair pointer for this frame only.
    virtual void cursor_cruz() {}
    // The window's X11 id, for dialogs of helper programs; 0 when unknown.
    virtual unsigned long id_x11() const { return 0; }
    // Files are being dragged over the window, not dropped yet.
    virtual bool arrastrando_archivos() const { return false; }
};

// A texture of the renderer; freed when the last holder lets it go (on the
// main thread, where every holder lives).
class Textura {
public:
    virtual ~Textura() = default;
    virtual ImTextureID id() const = 0;
    virtual int ancho() const = 0;
    virtual int alto() const = 0;
    // Replaces a rectangle of the texture with RGBA rows.
    virtual void actualizar(int x, int y, int ancho, int alto, const uint8_t* rgba) = 0;
};

class CargadorTexturas {
public:
    virtual ~CargadorTexturas() = default;
    // RGBA, not premultiplied; main thread only.
    virtual std::shared_ptr<Textura> cargar(const std::string& nombre, int ancho, int alto, const uint8_t* rgba) = 0;
};

}  // namespace brinvel
