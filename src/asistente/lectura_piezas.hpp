// What the read-only gate's three parts share: word lists and the small
// word tests, and the per-family checks of one segment.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace brinvel::lectura {

using Palabras = std::vector<std::string>;

template <size_t N>
inline bool esta(const std::string_view (&lista)[N], std::string_view p) {
    return std::find(std::begin(lista), std::end(lista), p) != std::end(lista);
}

inline bool esta(std::initializer_list<std::string_view> lista, std::string_view p) {
    return std::find(lista.begin(), lista.end(), p) != lista.end();
}

inline bool alguno_en(const Palabras& argumentos, std::initializer_list<std::string_view> lista) {
    return std::any_of(argumentos.begin(), argumentos.end(), [&](const std::string& a) { return esta(lista, a); });
}

inline bool primero_en(const Palabras& argumentos, std::initializer_list<std::string_view> lista) {
    return !argumentos.empty() && esta(lista, argumentos.front());
}

inline bool es_comilla(char c) { return c == '\'' || c == '"'; }

inline std::string_view sin_comillas_externas(std::string_view p) {
    while (!p.empty() && es_comilla(p.front())) p.remove_prefix(1);
    while (!p.empty() && es_comilla(p.back())) p.remove_suffix(1);
    return p;
}

// The first word with ".\" removed from its start and ".exe" from its end,
// as often as they occur there.
inline std::string normalizar_orden(std::string palabra) {
    while (palabra.starts_with(".\\")) palabra.erase(0, 2);
    while (palabra.ends_with(".exe")) palabra.erase(palabra.size() - 4);
    return palabra;
}

inline bool es_blanco_de_la_concha(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// One Unix-like segment, parsed as its tool parses it (lectura_unix.cpp).
bool segmento_unix_inocuo(std::string_view segmento);

// One Windows segment, judged by its tool's row (lectura_windows.cpp).
bool segmento_windows_inocuo(std::string_view segmento);

}  // namespace brinvel::lectura
