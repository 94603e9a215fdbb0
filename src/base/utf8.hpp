// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace brinvel {

bool utf8_valido(std::span<const uint8_t> bytes);

// Length in bytes of the first character of valid UTF-8 `bytes` (non-empty),
// and its code point in `c`.
size_t primer_caracter(std::span<const uint8_t> bytes, char32_t& c);

// Appends the UTF-8 form of `c`; a value that is no Unicode scalar becomes U+FFFD.
void agregar_utf8(std::string& destino, char32_t c);

// `bytes` as valid UTF-8: each maximal ill-formed subsequence becomes one
// U+FFFD, as browsers and most decoders do. For text from other programs
// (clipboard, shell output, file names) that a peer's strict decoder would
// otherwise refuse.
std::string reparar_utf8(std::span<const uint8_t> bytes);
std::string reparar_utf8(std::string_view texto);

}  // namespace brinvel
