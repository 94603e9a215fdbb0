#include "base/texto.hpp"

namespace brinvel {

namespace {

bool continuacion(unsigned char c) { return (c & 0xC0) == 0x80; }

// Decodes the character starting at `i`; returns its length (1 for a stray byte).
size_t decodificar(std::string_view t, size_t i, char32_t& c) {
    auto b = static_cast<unsigned char>(t[i]);
    size_t largo = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
    if (i + largo > t.size()) largo = 1;
    c = largo == 1 ? b : b & (0x7F >> largo);
    for (size_t k = 1; k < largo; ++k) {
        if (!continuacion(static_cast<unsigned char>(t[i + k]))) {
            c = b;
            return 1;
        }
        c = (c << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    }
    return largo;
}

bool es_blanco(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::string_view recortar(std::string_view t) {
    size_t inicio = 0;
    while (inicio < t.size()) {
        char32_t c;
        size_t n = decodificar(t, inicio, c);
        if (!es_blanco(c)) break;
        inicio += n;
    }
    size_t fin = t.size();
    while (fin > inicio) {
        size_t k = fin - 1;
        while (k > inicio && continuacion(static_cast<unsigned char>(t[k]))) --k;
        char32_t c;
        size_t n = decodificar(t, k, c);
        if (k + n != fin || !es_blanco(c)) break;
        fin = k;
    }
    return t.substr(inicio, fin - inicio);
}

std::string_view primeros_caracteres(std::string_view t, size_t maximo) {
    size_t vistos = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (continuacion(static_cast<unsigned char>(t[i]))) continue;
        if (vistos == maximo) return t.substr(0, i);
        ++vistos;
    }
    return t;
}

size_t contar_caracteres(std::string_view t) {
    size_t n = 0;
    for (char c : t) n += !continuacion(static_cast<unsigned char>(c));
    return n;
}

std::string minusculas(std::string_view texto) {
    std::string r(texto);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

}  // namespace brinvel
