// An endpoint's identity: its 32-byte Ed25519 public key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace brinvel {

struct LlavePublica {
    std::array<uint8_t, 32> bytes{};

    LlavePublica() = default;
    // Keys arrive as plain 32-byte arrays from libsodium and the codes.
    LlavePublica(const std::array<uint8_t, 32>& b) : bytes(b) {}

    // Byte access, so a key can be handled like the 32 bytes it is.
    operator const std::array<uint8_t, 32>&() const { return bytes; }
    void fill(uint8_t v) { bytes.fill(v); }
    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
    static constexpr size_t size() { return 32; }
    uint8_t& operator[](size_t i) { return bytes[i]; }
    const uint8_t& operator[](size_t i) const { return bytes[i]; }
    auto begin() { return bytes.begin(); }
    auto end() { return bytes.end(); }
    auto begin() const { return bytes.begin(); }
    auto end() const { return bytes.end(); }

    friend bool operator==(const LlavePublica&, const LlavePublica&) = default;
    friend auto operator<=>(const LlavePublica&, const LlavePublica&) = default;

    // First bytes in hex, for logs: enough to tell keys apart, never the whole key.
    std::string abreviada() const {
        static constexpr char HEX[] = "0123456789abcdef";
        std::string s;
        for (size_t i = 0; i < 4; ++i) {
            s += HEX[bytes[i] >> 4];
            s += HEX[bytes[i] & 15];
        }
        return s + "…";
    }
};

// The public key of a 32-byte Ed25519 seed (libsodium's crypto_sign_seed_keypair).
LlavePublica llave_de_semilla(const std::array<uint8_t, 32>& semilla);

// Keyed with a per-process random key: peers choose their keys, so a plain
// hash would let them pile entries into one bucket of a server's table.
struct HashLlavePublica {
    size_t operator()(const LlavePublica& l) const noexcept;
};

}  // namespace brinvel

template <>
struct std::hash<brinvel::LlavePublica> : brinvel::HashLlavePublica {};
