// A computer's Ed25519 secret key, kept only in memory here; the files that
// hold it are estado/llaves.hpp's.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace brinvel {

// Starts libsodium once; throws when it cannot start.
void iniciar_sodio();

// An Ed25519 secret key built from its 32-byte seed. Every copy wipes its
// bytes when it goes away.
class LlaveSecreta {
public:
    explicit LlaveSecreta(std::span<const uint8_t, 32> semilla);
    LlaveSecreta(const LlaveSecreta& otra);
    LlaveSecreta& operator=(const LlaveSecreta& otra);
    ~LlaveSecreta();

    const std::array<uint8_t, 32>& publica() const { return publica_; }
    // The raw 32 bytes the key is built from (what equipo.key holds).
    std::span<const uint8_t, 32> semilla() const { return std::span<const uint8_t, 32>(secreta_.data(), 32); }
    std::array<uint8_t, 64> firmar(std::span<const uint8_t> mensaje) const;

private:
    std::array<uint8_t, 64> secreta_{};  // seed followed by the public key
    std::array<uint8_t, 32> publica_{};
};

}  // namespace brinvel
