#include "nodo/llave_par.hpp"

#include <sodium.h>

#include <cstdlib>

namespace brinvel::nodo {

std::string hex_llave(const Llave& l) {
    static const char* d = "0123456789abcdef";
    std::string s;
    s.reserve(64);
    for (uint8_t b : l.bytes) {
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

Llave llave_de_secreto(const Secreto& s) {
    if (sodium_init() < 0) std::abort();
    uint8_t pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, s.data());
    sodium_memzero(sk, sizeof sk);
    return llave_de(pk);
}

}  // namespace brinvel::nodo
