// Text helpers that count Unicode characters rather than bytes. Texts are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brinvel {

// `texto` without Unicode white space at either end.
std::string_view recortar(std::string_view texto);

// The first `maximo` characters of `texto` (all of it when shorter).
std::string_view primeros_caracteres(std::string_view texto, size_t maximo);

// Number of characters in `texto`.
size_t contar_caracteres(std::string_view texto);

// ASCII letters in lower case, every other byte as it is: for protocol tokens
// such as header values, never for text people read.
std::string minusculas(std::string_view texto);

}  // namespace brinvel
