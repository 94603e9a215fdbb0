// A settings or accesses write that failed is shown where the change was
// made, so that nothing looks saved that will be gone at the next start.
#pragma once

#include "base/error.hpp"
#include "estado/estado.hpp"

#include <string>

namespace brinvel {

// "No se pudo guardar: {causa}", the cause in words a person reads.
std::string texto_no_se_pudo_guardar(const Error& error);

// Pushes that notice when `guardado` failed.
void avisar_si_no_se_guardo(const Compartido& c, const Resultado<void>& guardado);

}  // namespace brinvel
