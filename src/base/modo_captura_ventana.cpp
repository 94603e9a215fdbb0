#include "base/modo_captura_ventana.hpp"

#include <mutex>

namespace brinvel {

namespace {

std::mutex cerrojo;
std::optional<ModoCaptura> modo_fijado;

}  // namespace

std::optional<ModoCaptura> modo_captura_de(const char* captura, const char* demo) {
    if (!captura) return std::nullopt;
    return ModoCaptura{captura, demo ? demo : ""};
}

void fijar_modo_captura_ventana(std::optional<ModoCaptura> modo) {
    std::lock_guard l(cerrojo);
    modo_fijado = std::move(modo);
}

std::optional<ModoCaptura> modo_captura_ventana() {
    std::lock_guard l(cerrojo);
    return modo_fijado;
}

bool en_modo_captura_ventana() {
    std::lock_guard l(cerrojo);
    return modo_fijado.has_value();
}

}  // namespace brinvel
