// The process's resident memory, for tests that bound what a flood may cost.
#pragma once

#include <malloc.h>

#include <cstddef>
#include <fstream>
#include <string>

namespace prueba {

namespace detalle {
// A "Vm…:" line of /proc/self/status, in bytes.
inline size_t linea_status(const std::string& clave) {
    std::ifstream f("/proc/self/status");
    std::string nombre;
    size_t kb = 0;
    while (f >> nombre) {
        if (nombre == clave) {
            f >> kb;
            return kb * 1024;
        }
        std::getline(f, nombre);
    }
    return 0;
}
}  // namespace detalle

inline constexpr size_t MIB = 1024 * 1024;

// Resident bytes now, once the allocator has given back what it keeps free.
inline size_t residente() {
    ::malloc_trim(0);
    return detalle::linea_status("VmRSS:");
}

// Highest resident bytes since the last `reiniciar_pico`.
inline size_t pico_residente() { return detalle::linea_status("VmHWM:"); }

// Starts the peak over from the current size.
inline void reiniciar_pico() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace prueba
