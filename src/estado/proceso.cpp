#include "estado/proceso.hpp"

namespace brinvel {

std::atomic<bool> VENTANA_DIBUJADA{false};

namespace {
std::vector<std::string> ARGUMENTOS;
}  // namespace

void guardar_argumentos(int argc, char** argv) { ARGUMENTOS.assign(argv, argv + argc); }
const std::vector<std::string>& argumentos_del_proceso() { return ARGUMENTOS; }

bool iniciado_al_iniciar() {
    for (const auto& a : ARGUMENTOS)
        if (a == "--al-iniciar") return true;
    return false;
}

void panico(std::string mensaje, std::source_location donde) { throw Panico(std::move(mensaje), donde); }

}  // namespace brinvel
