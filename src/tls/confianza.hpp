// The extra CA file every HTTPS client of the process trusts besides the
// system's store. The program sets it once at start from its servers'
// configuration (BRINVEL_CA_EXTRA among them); until then there is none.
#pragma once

#include <optional>
#include <string>

namespace brinvel {

void fijar_ca_extra_http(std::optional<std::string> ruta);

std::optional<std::string> ca_extra_http();

}  // namespace brinvel
