// A window context for tests: counts repaint requests, can run a hook on each
// (to snapshot Estado as the screen would see it), reports a settable largest
// texture side, and records the textures it makes: each keeps its picture
// (opaque black at first, then every rectangle pasted) and the rectangles.
#pragma once

#include "captura/imagen.hpp"
#include "captura/mosaicos.hpp"
#include "estado/contexto_ui.hpp"
#include "estado/estado.hpp"

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace prueba {

struct Rectangulo {
    uint32_t x = 0, y = 0, ancho = 0, alto = 0;
    bool operator==(const Rectangulo&) const = default;
};

class TexturaFalsa : public brinvel::TexturaUi {
public:
    TexturaFalsa(std::string nombre, uint32_t ancho, uint32_t alto, std::shared_ptr<std::atomic<int>> vivas)
        : nombre(std::move(nombre)), imagen_(ancho, alto), vivas_(std::move(vivas)) {
        for (size_t i = 3; i < imagen_.pixeles.size(); i += 4) imagen_.pixeles[i] = 255;
        ++*vivas_;
    }
    ~TexturaFalsa() override { --*vivas_; }

    uint32_t ancho() const override { return imagen_.ancho; }
    uint32_t alto() const override { return imagen_.alto; }
    uintptr_t id() const override { return 1; }
    void actualizar(brinvel::MosaicosDecodificados m, std::shared_ptr<brinvel::Lienzo>) override {
        std::lock_guard l(m_);
        for (auto& t : m.mosaicos) {
            rectangulos_.push_back({t.x, t.y, t.ancho, t.alto});
            for (uint32_t j = 0; j < t.alto; ++j)
                std::memcpy(imagen_.pixel(t.x, t.y + j), t.pixeles.data() + size_t{j} * t.ancho * 4,
                            size_t{t.ancho} * 4);
        }
    }

    brinvel::ImagenRgba imagen() const {
        std::lock_guard l(m_);
        return imagen_;
    }
    std::vector<Rectangulo> rectangulos() const {
        std::lock_guard l(m_);
        return rectangulos_;
    }

    const std::string nombre;

private:
    mutable std::mutex m_;
    brinvel::ImagenRgba imagen_;
    std::vector<Rectangulo> rectangulos_;
    std::shared_ptr<std::atomic<int>> vivas_;
};

class ContextoFalso : public brinvel::ContextoUi {
public:
    void pedir_repintado() override {
        // Locking here aborts when a caller still holds Estado: repaints must
        // come after the lock is released.
        if (compartido) brinvel::con_estado(*compartido, [](brinvel::Estado&) {});
        ++repintados;
        if (al_repintar) al_repintar();
    }
    void pedir_repintado_tras(std::chrono::milliseconds espera) override {
        ++repintados_tras;
        std::lock_guard l(m_);
        esperas_.push_back(espera);
    }
    int lado_maximo_textura() const override { return lado_maximo; }
    std::shared_ptr<brinvel::TexturaUi> crear_textura(const std::string& nombre, uint32_t ancho,
                                                      uint32_t alto) override {
        auto t = std::make_shared<TexturaFalsa>(nombre, ancho, alto, vivas);
        std::lock_guard l(m_);
        creadas_.push_back({0, 0, ancho, alto});
        return t;
    }

    // The waits of the later repaints asked for, in order; clears them.
    std::vector<std::chrono::milliseconds> tomar_esperas() {
        std::lock_guard l(m_);
        return std::exchange(esperas_, {});
    }

    // The sizes of the textures made, in order.
    std::vector<Rectangulo> creadas() const {
        std::lock_guard l(m_);
        return creadas_;
    }

    std::atomic<int> repintados{0};
    std::atomic<int> repintados_tras{0};
    std::shared_ptr<std::atomic<int>> vivas = std::make_shared<std::atomic<int>>(0);
    int lado_maximo = 4096;
    // Set before the context is shared with other threads.
    const brinvel::Compartido* compartido = nullptr;
    std::function<void()> al_repintar;

private:
    mutable std::mutex m_;
    std::vector<Rectangulo> creadas_;
    std::vector<std::chrono::milliseconds> esperas_;
};

}  // namespace prueba
