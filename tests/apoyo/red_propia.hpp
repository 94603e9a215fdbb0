// A network namespace of the test's own, for addresses the machine does not
// have: it needs root and `ip`.
#pragma once

#include <sched.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace prueba {

// Runs `f` on a thread of its own in a new network namespace, after giving
// `ip -batch` the lines `ordenes` there (loopback is brought up first).
// Whatever `f` starts (threads, sockets, servers) stays in that namespace.
// False, without running `f`, when the namespace cannot be made.
inline bool en_red_propia(const std::vector<std::string>& ordenes, const std::function<void()>& f) {
    bool hecho = false;
    std::thread hilo([&] {
        if (::unshare(CLONE_NEWNET) != 0) return;
        std::string lote = "link set lo up\n";
        for (const auto& o : ordenes) lote += o + "\n";
        FILE* ip = ::popen("ip -batch - >/dev/null 2>&1", "w");
        if (!ip) return;
        const bool escrito = std::fwrite(lote.data(), 1, lote.size(), ip) == lote.size();
        if (::pclose(ip) != 0 || !escrito) return;
        hecho = true;
        f();
    });
    hilo.join();
    return hecho;
}

}  // namespace prueba
