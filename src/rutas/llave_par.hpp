// Peers are named by their 32-byte Ed25519 public keys (LlavePublica).
#pragma once

#include "base/llave_publica.hpp"

#include <array>
#include <cstdint>

namespace brinvel::nodo {

using Secreto = std::array<uint8_t, 32>;  // Ed25519 seed

// The public key of an Ed25519 seed.
inline LlavePublica llave_de_secreto(const Secreto& s) { return llave_de_semilla(s); }

}  // namespace brinvel::nodo
