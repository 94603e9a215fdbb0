// A clipboard in memory: counts its readings, and can be slow or fail to
// take a text.
#pragma once

#include "portapapeles/portapapeles.hpp"

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace prueba {

class PortapapelesFalso final : public brinvel::ServicioPortapapeles {
public:
    std::optional<std::string> leer() override {
        std::lock_guard l(m_);
        ++lecturas;
        return texto;
    }
    bool escribir(const std::string& t) override {
        // A slow clipboard takes its time before it holds the text.
        std::this_thread::sleep_for(demora);
        std::lock_guard l(m_);
        if (fallar) return false;
        texto = t;
        return true;
    }
    void poner(std::optional<std::string> t) {
        std::lock_guard l(m_);
        texto = std::move(t);
    }
    int leer_cuenta() {
        std::lock_guard l(m_);
        return lecturas;
    }

    std::chrono::milliseconds demora{0};
    std::atomic<bool> fallar{false};

private:
    int lecturas = 0;
    std::mutex m_;
    std::optional<std::string> texto;
};

}  // namespace prueba
