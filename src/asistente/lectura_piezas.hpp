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

// The words a shell makes of a segment: split at unquoted characters for
// which `separa` (given one UTF-8 character) holds, quotes removed, case
// kept. Escapes and expansions never reach here (the text tests refuse
// them first), so quotes are the only thing to undo.
template <class Separa>
Palabras palabras_entre_comillas(std::string_view segmento, Separa separa) {
    Palabras r;
    std::string actual;
    bool hay = false;
    char comilla = 0;
    size_t i = 0;
    while (i < segmento.size()) {
        const size_t inicio = i;
        const char c = segmento[i++];
        if (comilla) {
            if (c == comilla) {
                comilla = 0;
            } else {
                actual += c;
            }
            continue;
        }
        if (es_comilla(c)) {
            comilla = c;
            hay = true;
            continue;
        }
        while (i < segmento.size() && (static_cast<unsigned char>(segmento[i]) & 0xC0) == 0x80) ++i;
        const std::string_view caracter = segmento.substr(inicio, i - inicio);
        if (separa(caracter)) {
            if (hay || !actual.empty()) r.push_back(std::move(actual));
            actual.clear();
            hay = false;
        } else {
            actual += caracter;
        }
    }
    if (hay || !actual.empty()) r.push_back(std::move(actual));
    return r;
}

// One Unix-like segment, parsed as its tool parses it (lectura_unix.cpp).
bool segmento_unix_inocuo(std::string_view segmento);

// One Windows segment, judged by its tool's row (lectura_windows.cpp).
bool segmento_windows_inocuo(std::string_view segmento);

}  // namespace brinvel::lectura
