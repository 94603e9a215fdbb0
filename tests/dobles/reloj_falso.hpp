// The capture loop's clock in virtual time.
#pragma once

#include "captura/capturador.hpp"

#include <chrono>
#include <functional>
#include <vector>

namespace prueba {

// Virtual time on the loop's own thread: every reading costs `coste`, and
// sleeping only moves the time on.
class RelojFalso final : public brinvel::Reloj {
public:
    explicit RelojFalso(std::chrono::milliseconds coste = std::chrono::milliseconds(0),
                        Instante inicio = Instante{} + std::chrono::hours(1000))
        : coste_(coste), inicio_(inicio), ahora_(inicio) {}

    Instante ahora() override {
        ++lecturas;
        if (al_leer) al_leer(lecturas);
        return ahora_ += coste_;
    }
    void dormir(std::chrono::steady_clock::duration d) override {
        ahora_ += d;
        suenos.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
        if (al_dormir) al_dormir(transcurrido());
    }
    std::chrono::milliseconds transcurrido() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(ahora_ - inicio_);
    }

    std::vector<std::chrono::milliseconds> suenos;
    std::function<void(std::chrono::milliseconds)> al_dormir;
    std::function<void(int)> al_leer;
    int lecturas = 0;

private:
    const std::chrono::milliseconds coste_;
    const Instante inicio_;
    Instante ahora_;
};

}  // namespace prueba
