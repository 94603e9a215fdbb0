// Peers are named by their 32-byte Ed25519 public keys.
#pragma once

#include "base/llave_publica.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace brinvel::nodo {

using Llave = ::brinvel::LlavePublica;
using Secreto = std::array<uint8_t, 32>;  // Ed25519 seed

inline bool misma_llave(const Llave& a, const Llave& b) { return a.bytes == b.bytes; }

struct MenorLlave {
    bool operator()(const Llave& a, const Llave& b) const { return a.bytes < b.bytes; }
};

inline Llave llave_de(const uint8_t* p) {
    Llave l;
    std::memcpy(l.bytes.data(), p, 32);
    return l;
}

// 64 lower-case hexadecimal digits.
std::string hex_llave(const Llave& l);

// The public key of an Ed25519 seed.
Llave llave_de_secreto(const Secreto& s);

}  // namespace brinvel::nodo
