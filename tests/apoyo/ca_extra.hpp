// The extra CA that this process's HTTPS clients trust, as the program sets
// it from its servers' configuration, until the end of the scope.
#pragma once

#include "tls/confianza.hpp"

#include <optional>
#include <string>
#include <utility>

namespace prueba {

class CaExtraFijada {
public:
    explicit CaExtraFijada(std::optional<std::string> ruta) : previa_(brinvel::ca_extra_http()) {
        brinvel::fijar_ca_extra_http(std::move(ruta));
    }
    ~CaExtraFijada() { brinvel::fijar_ca_extra_http(previa_); }
    CaExtraFijada(const CaExtraFijada&) = delete;
    CaExtraFijada& operator=(const CaExtraFijada&) = delete;

private:
    std::optional<std::string> previa_;
};

}  // namespace prueba
