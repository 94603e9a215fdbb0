// An injector for tests: records every call as one line of text.
#pragma once

#include "plataforma/inyector.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace brinvel {

class InyectorFalso final : public Inyector {
public:
    void mover(int32_t x, int32_t y) override { anotar("mover " + std::to_string(x) + " " + std::to_string(y)); }
    void boton(BotonSistema b, bool pulsado, int64_t clics) override {
        anotar("boton " + std::to_string(int(b)) + (pulsado ? " abajo " : " arriba ") + std::to_string(clics));
    }
    void rueda(int32_t dx, int32_t dy) override { anotar("rueda " + std::to_string(dx) + " " + std::to_string(dy)); }
    void tecla(TeclaFija t, bool pulsada) override {
        anotar("tecla " + std::to_string(int(t)) + (pulsada ? " abajo" : " arriba"));
    }
    void caracter(char32_t c, bool pulsada) override {
        anotar("caracter " + std::to_string(uint32_t(c)) + (pulsada ? " abajo" : " arriba"));
    }
    void escribir(std::u32string_view texto, const std::atomic<bool>&) override {
        std::string s = "escribir";
        for (char32_t c : texto) s += " " + std::to_string(uint32_t(c));
        anotar(s);
    }
    void terminar() override { anotar("terminar"); }

    std::vector<std::string> llamadas() const {
        std::lock_guard l(m_);
        return llamadas_;
    }
    void olvidar() {
        std::lock_guard l(m_);
        llamadas_.clear();
    }

private:
    void anotar(std::string s) {
        std::lock_guard l(m_);
        llamadas_.push_back(std::move(s));
    }
    mutable std::mutex m_;
    std::vector<std::string> llamadas_;
};

}  // namespace brinvel
