// The relay's address: the configured HTTPS base address, read into the
// host, port and upgrade target the client connects to.
#pragma once

#include "base/error.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

// The relay's HTTPS base address, split up.
struct UrlRelevo {
    std::string host;    // name or IP address, without brackets
    std::string puerto;  // "443" when the address names none
    std::string ruta;    // request target of the upgrade: the base path + "/relevo"
};

// Reads "https://host[:port][/path]"; anything else is an error.
Resultado<UrlRelevo> leer_url_relevo(std::string_view url);

}  // namespace brinvel
