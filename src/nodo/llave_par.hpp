// Peers are named by their 32-byte Ed25519 public keys. The key record comes
// from the relay client's header; until that is in the tree, a compatible one
// stands in here.
#pragma once

#if __has_include("nodo/llave_publica.hpp")
#include "nodo/llave_publica.hpp"
#else
#include <array>
#include <cstdint>
namespace brinvel {
struct LlavePublica {
    std::array<uint8_t, 32> bytes{};
};
}  // namespace brinvel
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace brinvel::nodo {

using Llave = ::brinvel::LlavePublica;
using Secreto = std::array<uint8_t, 32>;  // Ed25519 seed

inline bool misma_llave(const Llave& a, const Llave& b) {
    return std::memcmp(a.bytes.data(), b.bytes.data(), 32) == 0;
}

struct MenorLlave {
    bool operator()(const Llave& a, const Llave& b) const {
        return std::memcmp(a.bytes.data(), b.bytes.data(), 32) < 0;
    }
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
