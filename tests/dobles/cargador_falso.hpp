// A texture loader for screens drawn without a GPU.
#pragma once

#include "captura/imagen.hpp"
#include "ventana/ventana.hpp"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace brinvel {

// Counts the textures alive and keeps the last picture loaded.
class CargadorFalso final : public CargadorTexturas {
public:
    class TexturaContada final : public Textura {
    public:
        TexturaContada(int w, int h, std::shared_ptr<std::atomic<int>> v) : w_(w), h_(h), vivas_(std::move(v)) {
            ++*vivas_;
        }
        ~TexturaContada() override { --*vivas_; }
        ImTextureID id() const override { return reinterpret_cast<ImTextureID>(uintptr_t{7}); }
        int ancho() const override { return w_; }
        int alto() const override { return h_; }
        void actualizar(int, int, int, int, const uint8_t*) override {}

    private:
        int w_, h_;
        std::shared_ptr<std::atomic<int>> vivas_;
    };

    std::shared_ptr<Textura> cargar(const std::string& nombre, int ancho, int alto, const uint8_t* rgba) override {
        nombres.push_back(nombre);
        ultima = ImagenRgba(static_cast<uint32_t>(ancho), static_cast<uint32_t>(alto));
        std::copy(rgba, rgba + ultima.pixeles.size(), ultima.pixeles.begin());
        return std::make_shared<TexturaContada>(ancho, alto, vivas);
    }

    std::shared_ptr<std::atomic<int>> vivas = std::make_shared<std::atomic<int>>(0);
    std::vector<std::string> nombres;
    ImagenRgba ultima;
};

}  // namespace brinvel
