#include "base/llave_publica.hpp"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

namespace brinvel {

LlavePublica llave_de_semilla(const std::array<uint8_t, 32>& semilla) {
    if (sodium_init() < 0) std::abort();
    unsigned char secreta[crypto_sign_SECRETKEYBYTES];
    LlavePublica l;
    crypto_sign_seed_keypair(l.bytes.data(), secreta, semilla.data());
    sodium_memzero(secreta, sizeof secreta);
    return l;
}

size_t HashLlavePublica::operator()(const LlavePublica& l) const noexcept {
    static const auto CLAVE = [] {
        if (sodium_init() < 0) std::abort();
        std::array<unsigned char, crypto_shorthash_KEYBYTES> k;
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    unsigned char h[crypto_shorthash_BYTES];
    crypto_shorthash(h, l.bytes.data(), l.bytes.size(), CLAVE.data());
    size_t r;
    static_assert(sizeof r <= sizeof h);
    std::memcpy(&r, h, sizeof r);
    return r;
}

}  // namespace brinvel
