// Textures asked for from any thread and made, updated and deleted by the
// window's thread, where the GL context is current, before each frame.
#pragma once

#include "estado/contexto_ui.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace brinvel {

class TexturasDiferidas {
public:
    TexturasDiferidas();
    ~TexturasDiferidas();
    TexturasDiferidas(const TexturasDiferidas&) = delete;
    TexturasDiferidas& operator=(const TexturasDiferidas&) = delete;

    // Any thread.
    std::shared_ptr<TexturaUi> crear(const std::string& nombre, uint32_t ancho, uint32_t alto);
    // Bytes of tile pixels waiting to be uploaded.
    size_t bytes_en_espera() const;

    // The window's thread, with its GL context current: does what was asked,
    // in order. True when anything was done (what is on screen may change).
    bool aplicar();

    struct Interior;

private:
    std::shared_ptr<Interior> in_;
};

}  // namespace brinvel
