// Text helpers that count Unicode characters rather than bytes. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel {

// `texto` without Unicode white space at either end.
std::string_view recortar(std::string_view texto);

// The first `maximo` characters of `texto` (all of it when shorter).
std::string_view primeros_caracteres(std::string_view texto, size_t maximo);

// Number of characters in `texto`.
size_t contar_caracteres(std::string_view texto);

// Unicode White_Space.
bool es_blanco(char32_t c);

// The pieces of `texto` between runs of Unicode white space, without empty ones.
std::vector<std::string_view> partir_en_blancos(std::string_view texto);

// Lower-cased: ASCII, Latin-1 and Latin Extended-A letters (no other script
// changes; a stray byte stays as it is).
std::string minusculas(std::string_view texto);

}  // namespace brinvel
