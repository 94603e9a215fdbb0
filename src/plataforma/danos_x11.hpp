// Repainted areas of the X screen through the DAMAGE extension.
#pragma once

#include "plataforma/danos.hpp"

#include <memory>

namespace brinvel {

// For the calling thread's connection; nothing when the server has no DAMAGE
// (or no XFixes regions to read it with).
std::unique_ptr<ServicioDanos> danos_x11();

}  // namespace brinvel
