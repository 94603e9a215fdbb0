// The computer's permanent Ed25519 identity (equipo.key and its copy
// equipo.respaldo) and the short session key people type.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace brinvel {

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

inline constexpr const char* ARCHIVO_LLAVE = "equipo.key";
inline constexpr const char* ARCHIVO_RESPALDO_LLAVE = "equipo.respaldo";

// Loads the device key, repairing either file from the other and making a new
// key only when both are unusable. Never fails: file errors are absorbed.
LlaveSecreta cargar_llave_equipo();

// equipo.respaldo in the data folder.
std::filesystem::path ruta_respaldo_llave();

// Writes the copy (owner-only), creating the folder; errors are ignored.
void guardar_respaldo_llave(std::span<const uint8_t, 32> llave);

// Six symbols of ALFABETO, each drawn uniformly from the system's secure source.
std::string clave_aleatoria();

}  // namespace brinvel
