// The key test of incoming connections: the per-identity lockout after wrong
// keys, the count of wrong keys of all identities against the key in use, the
// pacing of wrong-key answers, the constant-time key comparison and the
// identities of a connection. Pure functions over the records, so every rule
// is tested without waiting.
//
// A lock of one identity leaves the session key alone: whoever knows the code
// can make fresh identities, and a key that changed at each of their locks
// could never be read out to the real technician. The key changes instead
// after FALLOS_PARA_CAMBIAR_CLAVE wrong keys of everyone together, so one key
// never meets more guesses than that (1000 of 46^6: about 1 in 9.5 million).
// Every guess costs a new connection, which comes through the relay; the
// relay slows the openings of one address towards one computer below that
// count per key life, so one address alone cannot make the key change.
#pragma once

#include "estado/registros.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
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

// Wrong keys of all identities together that replace the session key.
inline constexpr uint32_t FALLOS_PARA_CAMBIAR_CLAVE = 1000;
// The longest a wrong-key answer waits for its turn; beyond it the pace gives
// way. The pace bounds nothing a guesser with many connections needs, so a
// technician's typo in the middle of a flood is still answered within 3 s.
inline constexpr std::chrono::milliseconds ESPERA_MAXIMA_RESPUESTA{2000};

// The wrong keys counted against one session key (the key created at `clave_creada`).
struct FallosDeClave {
    std::optional<Instante> clave_creada;
    uint32_t fallos = 0;
};

// Counts one wrong key against the key created at `creada` (a new key starts
// the count again). True when the count reached FALLOS_PARA_CAMBIAR_CLAVE:
// the caller replaces the key.
bool contar_fallo_de_clave(FallosDeClave& f, const std::optional<Instante>& creada);

// When the answer to a wrong key checked at `ahora` may go: no sooner than
// `espera` after it and `intervalo` after the previous one (`siguiente`, moved
// on), never later than ESPERA_MAXIMA_RESPUESTA after it. Answers wait for a
// time, not for each other: a right key is never behind them.
Instante turno_de_respuesta(Instante& siguiente, Instante ahora, std::chrono::milliseconds espera,
                            std::chrono::milliseconds intervalo);

// The notices of locks: the first at once, the next ones gathered into one
// per interval, so that a crowd of guessers cannot bury the other notices.
struct AvisosBloqueo {
    std::optional<Instante> ultimo;  // when the latest lock notice went
    uint32_t callados = 0;           // locks since then, not yet told
    uint64_t minutos_callados = 0;   // the longest of those locks, in minutes
    bool resumen_pendiente = false;  // a gathered notice is due at ultimo + intervalo
};

// A lock of `minutos` at `ahora`. The locks to tell now (this one and any
// held back), or none when it is held back until `ultimo` + `intervalo`.
struct BloqueosATener {
    uint32_t cuantos = 0;
    uint64_t minutos = 0;  // the longest among them
};
std::optional<BloqueosATener> contar_bloqueo(AvisosBloqueo& a, Instante ahora, uint64_t minutos,
                                             std::chrono::milliseconds intervalo);
// The held-back locks to tell at `ahora` (the gathered notice is due), emptied.
BloqueosATener bloqueos_callados(AvisosBloqueo& a, Instante ahora);

// What the handshake tasks of one endpoint share about keys. Its lock is
// taken inside a hold of Estado, never the reverse.
struct ControlClaves {
    std::mutex m;
    FallosDeClave fallos;
    Instante siguiente_respuesta{};
    AvisosBloqueo avisos;
};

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
