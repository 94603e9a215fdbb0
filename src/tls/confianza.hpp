// The extra CA file every HTTPS client of the process trusts besides the
// system's store. The program sets it once at start from its servers'
// configuration; a process that never sets it (a test, a benchmark) gets
// BRINVEL_CA_EXTRA as it is when each client is made.
#pragma once

#include <optional>
#include <string>

namespace brinvel {

void fijar_ca_extra_http(std::optional<std::string> ruta);

std::optional<std::string> ca_extra_http();

}  // namespace brinvel
