#include "plataforma/pantallas.hpp"

#include "plataforma/danos.hpp"

namespace brinvel {

std::unique_ptr<ServicioDanos> ServicioPantallas::danos() { return nullptr; }

}  // namespace brinvel
