// The key test of incoming connections: the per-identity lockout after wrong
// keys, the constant-time key comparison and the identities of a connection.
// Pure functions over the records, so every rule is tested without waiting.
#pragma once

#include "estado/registros.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

namespace nodo {
struct Caminos;
}  // namespace nodo
struct LlavePublica;

using MapaIntentos = std::map<std::string, Intentos>;

// Above this many records a wrong key first prunes the map.
inline constexpr size_t MAXIMO_REGISTROS_INTENTOS = 10'000;
// A record whose last failure is this old may be pruned (when not locked).
inline constexpr std::chrono::seconds VIGENCIA_FALLO{3600};
// Wrong keys tolerated before a lock; the next one locks.
inline constexpr uint32_t FALLOS_TOLERADOS = 4;
// Each lock lasts this much times its level.
inline constexpr std::chrono::seconds BLOQUEO_POR_NIVEL{300};

// The minutes to tell a technician when one of `identidades` is locked: the
// longest time left, whole seconds rounded up to minutes; none when no lock.
std::optional<uint64_t> minutos_bloqueo(const MapaIntentos& mapa, const std::vector<std::string>& identidades,
                                        Instante ahora);

// Drops, when the map holds more than the maximum, every record that is not
// locked and has no failure in the last hour.
void podar_intentos(MapaIntentos& mapa, Instante ahora);

// Counts one wrong key for each identity (pruning first). Returns the longest
// lock this set, or none when no identity was locked by it.
std::optional<std::chrono::seconds> registrar_clave_incorrecta(MapaIntentos& mapa,
                                                               const std::vector<std::string>& identidades,
                                                               Instante ahora);

// The typed key, trimmed of Unicode white space, against the stored key,
// byte by byte in constant time for a given length.
bool comparar_clave(std::string_view guardada, std::string_view tecleada);

// "llave:" and the key in hex; "ip:" and the peer's address when the chosen
// path is direct (an IPv4 address mapped into IPv6 is shown dotted).
std::vector<std::string> identidades(const LlavePublica& llave, const nodo::Caminos& caminos);

}  // namespace brinvel
