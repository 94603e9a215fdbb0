// Text helpers that count Unicode characters rather than bytes. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

// `texto` without Unicode white space at either end.
std::string_view recortar(std::string_view texto);

// The first `maximo` characters of `texto` (all of it when shorter).
std::string_view primeros_caracteres(std::string_view texto, size_t maximo);

// Unicode White_Space.
bool es_blanco(char32_t c);

// The pieces of `texto` between runs of Unicode white space, without empty ones.
std::vector<std::string_view> partir_en_blancos(std::string_view texto);

// `texto` lower-cased for searching: ASCII, Latin-1 and Latin Extended-A
// capitals (the letters the fonts carry); everything else is kept as it is.
std::string minusculas_texto(std::string_view texto);
// The same into `destino` (replaced), for loops that reuse one buffer.
void minusculas_en(std::string& destino, std::string_view texto);

// A byte count as the screens show it: "1023 B", "2 KB", "1.5 MB", "1.0 GB"
// (binary multiples, ties rounded to even).
std::string tamano_legible(uint64_t bytes);

}  // namespace brinvel
