#include "base/texto.hpp"

#include "base/utf8.hpp"

#include <cstdio>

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

}  // namespace

bool es_blanco(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<std::string_view> partir_en_blancos(std::string_view t) {
    std::vector<std::string_view> piezas;
    size_t inicio = 0;
    size_t i = 0;
    while (i < t.size()) {
        char32_t c;
        size_t n = decodificar(t, i, c);
        if (es_blanco(c)) {
            if (i > inicio) piezas.push_back(t.substr(inicio, i - inicio));
            inicio = i + n;
        }
        i += n;
    }
    if (t.size() > inicio) piezas.push_back(t.substr(inicio));
    return piezas;
}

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

std::string minusculas_texto(std::string_view t) {
    std::string r;
    minusculas_en(r, t);
    return r;
}

void minusculas_en(std::string& r, std::string_view t) {
    r.clear();
    r.reserve(t.size());
    size_t i = 0;
    while (i < t.size()) {
        auto b = static_cast<unsigned char>(t[i]);
        if (b < 0x80) {
            r.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
            ++i;
            continue;
        }
        char32_t c;
        size_t n = decodificar(t, i, c);
        if (n == 1 && c >= 0x80) {
            r.push_back(t[i]);  // a stray byte stays as it was
            ++i;
            continue;
        }
        if (c >= U'A' && c <= U'Z')
            c += 32;
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
            c += 32;
        else if (c == 0x178)
            c = 0xFF;  // Ÿ pairs with Latin-1's ÿ
        else if (c >= 0x100 && c <= 0x17F) {
            // Latin Extended-A pairs capitals with the next code point, except
            // for the runs that start on an odd one and the letters with no pair.
            bool impar = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
            bool sin_par = c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F;
            if (!sin_par && (c % 2 == (impar ? 1u : 0u))) c += 1;
        }
        agregar_utf8(r, c);
        i += n;
    }
}

std::string tamano_legible(uint64_t n) {
    // snprintf rounds ties to even and, with no locale set, writes a point.
    char texto[40];
    double d = static_cast<double>(n);
    if (n < 1024)
        std::snprintf(texto, sizeof texto, "%llu B", static_cast<unsigned long long>(n));
    else if (n < 1048576)
        std::snprintf(texto, sizeof texto, "%.0f KB", d / 1024.0);
    else if (n < 1073741824)
        std::snprintf(texto, sizeof texto, "%.1f MB", d / 1048576.0);
    else
        std::snprintf(texto, sizeof texto, "%.1f GB", d / 1073741824.0);
    return texto;
}

}  // namespace brinvel
