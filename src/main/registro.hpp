// The start-up log "brinvel.log" in the data folder.
#pragma once

#include <string_view>

namespace brinvel {

inline constexpr std::string_view VERSION = "1.0.3";

// Appends "[unix] Brinvel 1.0.3 · mensaje\n" with one write; never fails.
void registrar(std::string_view mensaje);

}  // namespace brinvel
