// Screenshot mode: BRINVEL_CAPTURA, when set, names the file the window is
// captured into; nothing else is written then.
#pragma once

#include <cstdlib>

namespace brinvel {

inline bool en_modo_captura_ventana() { return std::getenv("BRINVEL_CAPTURA") != nullptr; }

}  // namespace brinvel
