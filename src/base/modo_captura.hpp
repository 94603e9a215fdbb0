// Screenshot mode: BRINVEL_CAPTURA set to any value. Nothing is written then.
#pragma once

#include <cstdlib>

namespace brinvel {

inline bool en_modo_captura() { return std::getenv("BRINVEL_CAPTURA") != nullptr; }

}  // namespace brinvel
