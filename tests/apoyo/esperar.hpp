// Waiting on a condition with a generous bound, for tests that watch other
// threads or processes work.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace prueba {

// Polls `cond` until it holds or `limite` passes; its last value.
inline bool esperar(const std::function<bool()>& cond, std::chrono::seconds limite = std::chrono::seconds(30)) {
    const auto fin = std::chrono::steady_clock::now() + limite;
    while (std::chrono::steady_clock::now() < fin) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

}  // namespace prueba
