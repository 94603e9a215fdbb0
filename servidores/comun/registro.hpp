// The servers' log: one line on standard error, after its UTC time, so lines
// from hosts in different time zones (or journald without its own stamps)
// can be put side by side.
#pragma once

#include <string>
#include <string_view>

namespace brinvel {

// "2026-01-31T23:59:59Z"
std::string hora_utc();

// "[hora_utc()] linea\n" on stderr, whole.
void anotar_registro(std::string_view linea);

}  // namespace brinvel
