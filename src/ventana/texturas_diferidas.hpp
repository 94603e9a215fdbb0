// Textures asked for from any thread and made, updated and deleted by the
// window's thread, where the GL context is current, before each frame.
#pragma once

#include "estado/contexto_ui.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brinvel {

// Texels of one texture whose content changed: x0, y0 inclusive, x1, y1 not.
struct ZonaTextura {
    uintptr_t id = 0;              // as TexturaUi::id gives it
    uint32_t ancho = 0, alto = 0;  // of the texture
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// What one apply did to what may be on screen.
struct TexturasAplicadas {
    bool todo = false;               // a texture was made or deleted
    std::vector<ZonaTextura> zonas;  // one per upload, in order
    // Every texture made here, live after the apply: each holds a screen,
    // stored without transparency, so where one is drawn nothing under it shows.
    std::vector<uintptr_t> opacas;
    bool algo() const { return todo || !zonas.empty(); }
};

class TexturasDiferidas {
public:
    TexturasDiferidas();
    ~TexturasDiferidas();
    TexturasDiferidas(const TexturasDiferidas&) = delete;
    TexturasDiferidas& operator=(const TexturasDiferidas&) = delete;

    // Any thread.
    std::shared_ptr<TexturaUi> crear(const std::string& nombre, uint32_t ancho, uint32_t alto);
    // Bytes of tile pixels waiting to be uploaded.
    size_t bytes_en_espera_para_pruebas() const;

    // The window's thread, with its GL context current: does what was asked,
    // in order, and tells what changed, so only that is drawn again.
    TexturasAplicadas aplicar();

    struct Interior;

private:
    std::shared_ptr<Interior> in_;
    std::vector<uintptr_t> hechas_;  // the window's thread's own
};

}  // namespace brinvel
