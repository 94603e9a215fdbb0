#include "tls/confianza.hpp"

#include <mutex>

namespace brinvel {

namespace {

std::mutex cerrojo;
std::optional<std::string> ca_fijada;

}  // namespace

void fijar_ca_extra_http(std::optional<std::string> ruta) {
    std::lock_guard l(cerrojo);
    ca_fijada = std::move(ruta);
}

std::optional<std::string> ca_extra_http() {
    std::lock_guard l(cerrojo);
    return ca_fijada;
}

}  // namespace brinvel
