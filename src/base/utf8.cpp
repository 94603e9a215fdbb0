#include "base/utf8.hpp"

namespace brinvel {

namespace {

// Bytes at the start of `b` (non-empty) that form one valid character, or,
// when they do not, the length of the longest valid prefix as a negative
// number (at least one byte is always consumed).
long largo_valido(std::span<const uint8_t> b) {
    uint8_t c = b[0];
    if (c < 0x80) return 1;
    size_t largo;
    uint8_t min2 = 0x80, max2 = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        largo = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        largo = 3;
        if (c == 0xE0) min2 = 0xA0;
        if (c == 0xED) max2 = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        largo = 4;
        if (c == 0xF0) min2 = 0x90;
        if (c == 0xF4) max2 = 0x8F;
    } else {
        return -1;
    }
    if (b.size() < 2 || b[1] < min2 || b[1] > max2) return -1;
    for (size_t k = 2; k < largo; ++k)
        if (k >= b.size() || (b[k] & 0xC0) != 0x80) return -static_cast<long>(k);
    return static_cast<long>(largo);
}

}  // namespace

std::string reparar_utf8(std::span<const uint8_t> b) {
    std::string r;
    r.reserve(b.size());
    size_t i = 0;
    while (i < b.size()) {
        long n = largo_valido(b.subspan(i));
        if (n > 0) {
            r.append(reinterpret_cast<const char*>(b.data() + i), static_cast<size_t>(n));
            i += static_cast<size_t>(n);
        } else {
            agregar_utf8(r, 0xFFFD);
            i += static_cast<size_t>(-n);
        }
    }
    return r;
}

std::string reparar_utf8(std::string_view t) {
    return reparar_utf8(std::span(reinterpret_cast<const uint8_t*>(t.data()), t.size()));
}

bool utf8_valido(std::span<const uint8_t> b) {
    size_t i = 0, n = b.size();
    while (i < n) {
        uint8_t c = b[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t largo;
        uint8_t min2 = 0x80, max2 = 0xBF;  // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            largo = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            largo = 3;
            if (c == 0xE0) min2 = 0xA0;  // overlong
            if (c == 0xED) max2 = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            largo = 4;
            if (c == 0xF0) min2 = 0x90;  // overlong
            if (c == 0xF4) max2 = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (n - i < largo) return false;
        if (b[i + 1] < min2 || b[i + 1] > max2) return false;
        for (size_t k = 2; k < largo; ++k)
            if ((b[i + k] & 0xC0) != 0x80) return false;
        i += largo;
    }
    return true;
}

size_t primer_caracter(std::span<const uint8_t> b, char32_t& c) {
    uint8_t p = b[0];
    if (p < 0x80) {
        c = p;
        return 1;
    }
    size_t largo = p >= 0xF0 ? 4 : p >= 0xE0 ? 3 : 2;
    char32_t v = p & (0x7F >> largo);
    for (size_t k = 1; k < largo; ++k) v = (v << 6) | (b[k] & 0x3F);
    c = v;
    return largo;
}

void agregar_utf8(std::string& d, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        d.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        d.push_back(static_cast<char>(0xC0 | (c >> 6)));
        d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        d.push_back(static_cast<char>(0xE0 | (c >> 12)));
        d.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        d.push_back(static_cast<char>(0xF0 | (c >> 18)));
        d.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        d.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

}  // namespace brinvel
