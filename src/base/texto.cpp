#include "base/texto.hpp"

#include "base/utf8.hpp"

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

char32_t minuscula(char32_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs capital/small on even/odd code points, except
        // where the block's own irregulars sit.
        if (c == 0x130) return 'i';
        if (c == 0x178) return 0xFF;
        if (c == 0x17F || c == 0x131 || c == 0x138 || c == 0x149) return c;
        const bool impar_mayuscula = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (impar_mayuscula) return (c % 2 == 1) ? c + 1 : c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    return c;
}

}  // namespace

bool es_blanco(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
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

std::string minusculas(std::string_view t) {
    std::string r;
    r.reserve(t.size());
    size_t i = 0;
    while (i < t.size()) {
        char32_t c;
        size_t n = decodificar(t, i, c);
        if (n == 1 && static_cast<unsigned char>(t[i]) >= 0x80)
            r += t[i];  // a stray byte is kept as it is
        else
            agregar_utf8(r, minuscula(c));
        i += n;
    }
    return r;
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

size_t contar_caracteres(std::string_view t) {
    size_t n = 0;
    for (char c : t) n += !continuacion(static_cast<unsigned char>(c));
    return n;
}

}  // namespace brinvel
