#include "base/llave_secreta.hpp"

#include <sodium.h>

#include <stdexcept>

namespace brinvel {

void iniciar_sodio() {
    static const bool listo = [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium no pudo iniciar");
        return true;
    }();
    (void)listo;
}

LlaveSecreta::LlaveSecreta(std::span<const uint8_t, 32> semilla) {
    iniciar_sodio();
    crypto_sign_seed_keypair(publica_.data(), secreta_.data(), semilla.data());
}

LlaveSecreta::LlaveSecreta(const LlaveSecreta& otra) : secreta_(otra.secreta_), publica_(otra.publica_) {}

LlaveSecreta& LlaveSecreta::operator=(const LlaveSecreta& otra) {
    secreta_ = otra.secreta_;
    publica_ = otra.publica_;
    return *this;
}

LlaveSecreta::~LlaveSecreta() { sodium_memzero(secreta_.data(), secreta_.size()); }

std::array<uint8_t, 64> LlaveSecreta::firmar(std::span<const uint8_t> mensaje) const {
    std::array<uint8_t, 64> firma{};
    crypto_sign_detached(firma.data(), nullptr, mensaje.data(), mensaje.size(), secreta_.data());
    return firma;
}

}  // namespace brinvel
