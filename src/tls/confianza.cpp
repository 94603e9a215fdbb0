#include "tls/confianza.hpp"

#include "tls/http.hpp"

#include <cstdlib>
#include <mutex>

namespace brinvel {

namespace {

std::mutex cerrojo;
bool fijada = false;
std::optional<std::string> ca_fijada;

}  // namespace

void fijar_ca_extra_http(std::optional<std::string> ruta) {
    std::lock_guard l(cerrojo);
    fijada = true;
    ca_fijada = std::move(ruta);
}

std::optional<std::string> ca_extra_http() {
    {
        std::lock_guard l(cerrojo);
        if (fijada) return ca_fijada;
    }
    if (const char* v = std::getenv(VARIABLE_CA_EXTRA); v && *v) return std::string(v);
    return std::nullopt;
}

}  // namespace brinvel
