// Wall-clock time, the local time of day and default names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brinvel {

// Whole Unix seconds; 0 when the clock is before 1970.
uint64_t ahora_unix();

// Local offset from UTC in seconds, learnt once per process from `date +%z`.
int64_t desfase_utc();

// Reads the output of `date +%z` ("+0530"); anything unexpected gives 0.
int64_t interpretar_desfase(std::string_view salida);

// "HH:MM" of the local time now.
std::string hora_local();

// "HH:MM" of Unix time `t` shifted by `desfase` seconds.
std::string hora_local_de(uint64_t t, int64_t desfase);

// "1 ene 2026 00:00": the local date and time of Unix time `t`; the seconds
// are dropped.
std::string fecha_legible(uint64_t t);
std::string fecha_legible_de(uint64_t t, int64_t desfase);

// USERNAME, else USER (an empty value counts), else "Técnico".
std::string nombre_tecnico_predeterminado();

// COMPUTERNAME, else HOSTNAME (an empty value counts), else "Equipo".
std::string nombre_equipo();

}  // namespace brinvel
