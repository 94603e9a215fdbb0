#include "base/memoria.hpp"

#include <malloc.h>

namespace brinvel {

void devolver_bloques_grandes() {
    // Setting either bound by hand also stops the allocator from moving them.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(UMBRAL_BLOQUE_PROPIO));
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(UMBRAL_BLOQUE_PROPIO));
}

}  // namespace brinvel
