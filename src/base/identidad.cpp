#include "base/identidad.hpp"

#include <gmp.h>
#include <sodium.h>

#include <algorithm>

namespace brinvel {

namespace {

constexpr std::string_view ALFABETO_BASE32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr std::string_view TEXTO_DIRECCION_INVALIDA = "Escriba el código del otro equipo o su dirección completa.";

size_t largo_utf8(unsigned char c) {
    if (c < 0x80) return 1;
    if ((c & 0xE0) == 0xC0) return 2;
    if ((c & 0xF0) == 0xE0) return 3;
    if ((c & 0xF8) == 0xF0) return 4;
    return 1;  // a stray byte counts as one character
}

}  // namespace

std::string codigo_de_llave(const LlavePublica& llave, uint8_t variante) {
    crypto_hash_sha256_state h;
    crypto_hash_sha256_init(&h);
    crypto_hash_sha256_update(&h, reinterpret_cast<const unsigned char*>(PREFIJO_CODIGO.data()), PREFIJO_CODIGO.size());
    crypto_hash_sha256_update(&h, llave.data(), llave.size());
    crypto_hash_sha256_update(&h, &variante, 1);
    unsigned char resumen[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&h, resumen);

    unsigned __int128 n = 0;
    for (int i = 0; i < 16; ++i) n = (n << 8) | resumen[i];
    std::string codigo;
    codigo.reserve(LARGO_CODIGO);
    for (size_t i = 0; i < LARGO_CODIGO; ++i) {
        codigo += ALFABETO[static_cast<size_t>(n % ALFABETO.size())];
        n /= ALFABETO.size();
    }
    return codigo;
}

bool comprobar_codigo(const LlavePublica& llave, std::string_view texto) {
    for (uint8_t v = 0; v < VARIANTES; ++v)
        if (codigo_de_llave(llave, v) == texto) return true;
    return false;
}

std::string agrupar_codigo(std::string_view texto) {
    std::string r;
    size_t en_grupo = 0;
    for (size_t i = 0; i < texto.size();) {
        size_t l = std::min(largo_utf8(static_cast<unsigned char>(texto[i])), texto.size() - i);
        if (en_grupo == 3) {
            r += '-';
            en_grupo = 0;
        }
        r.append(texto.substr(i, l));
        ++en_grupo;
        i += l;
    }
    return r;
}

std::string limpiar_codigo(std::string_view texto) {
    std::string r;
    for (char c : texto)
        if (c != ' ' && c != '-') r += c;
    return r;
}

std::optional<std::string> normalizar_codigo(std::string_view texto) {
    std::string r = limpiar_codigo(texto);
    if (r.size() != LARGO_CODIGO) return std::nullopt;
    for (char c : r)
        if (ALFABETO.find(c) == std::string_view::npos) return std::nullopt;
    return r;
}

std::string codificar_base32(const uint8_t* datos, size_t largo, std::string_view alfabeto) {
    std::string r;
    uint32_t acumulado = 0;
    int bits = 0;
    for (size_t i = 0; i < largo; ++i) {
        acumulado = (acumulado << 8) | datos[i];
        bits += 8;
        while (bits >= 5) {
            r += alfabeto[(acumulado >> (bits - 5)) & 31];
            bits -= 5;
        }
    }
    if (bits > 0) r += alfabeto[(acumulado << (5 - bits)) & 31];
    return r;
}

std::optional<std::string> decodificar_base32(std::string_view texto, std::string_view alfabeto) {
    // A trailing group of 5 or more bits would be a whole unused symbol.
    if ((texto.size() * 5) % 8 >= 5) return std::nullopt;
    std::string r;
    uint32_t acumulado = 0;
    int bits = 0;
    for (char c : texto) {
        size_t v = alfabeto.find(c);
        if (v == std::string_view::npos) return std::nullopt;
        acumulado = ((acumulado << 5) | static_cast<uint32_t>(v)) & 0xFFF;
        bits += 5;
        if (bits >= 8) {
            r += static_cast<char>((acumulado >> (bits - 8)) & 0xFF);
            bits -= 8;
        }
    }
    if (bits > 0 && (acumulado & ((1u << bits) - 1)) != 0) return std::nullopt;
    return r;
}

std::string direccion_de_llave(const LlavePublica& llave) {
    return codificar_base32(llave.data(), llave.size(), ALFABETO_ZBASE32);
}

std::string a_hex(const uint8_t* datos, size_t largo) {
    static constexpr char DIGITOS[] = "0123456789abcdef";
    std::string r;
    r.reserve(largo * 2);
    for (size_t i = 0; i < largo; ++i) {
        r += DIGITOS[datos[i] >> 4];
        r += DIGITOS[datos[i] & 15];
    }
    return r;
}

std::optional<std::string> de_hex(std::string_view texto) {
    if (texto.size() % 2) return std::nullopt;
    auto valor = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string r;
    r.reserve(texto.size() / 2);
    for (size_t i = 0; i < texto.size(); i += 2) {
        int a = valor(texto[i]), b = valor(texto[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        r += static_cast<char>(a * 16 + b);
    }
    return r;
}

bool es_llave_valida(const LlavePublica& llave) {
    // Point decoding: y below p, and x^2 = (y^2 - 1) / (d y^2 + 1) has a root;
    // x = 0 admits only the positive sign.
    mpz_t p, d, y, u, v, t;
    mpz_inits(p, d, y, u, v, t, nullptr);
    mpz_ui_pow_ui(p, 2, 255);
    mpz_sub_ui(p, p, 19);
    mpz_set_si(d, -121665);
    mpz_set_ui(t, 121666);
    mpz_invert(t, t, p);
    mpz_mul(d, d, t);
    mpz_mod(d, d, p);

    LlavePublica b = llave;
    bool signo = (b[31] & 0x80) != 0;
    b[31] &= 0x7F;
    mpz_import(y, b.size(), -1, 1, 0, 0, b.data());

    bool valida = false;
    if (mpz_cmp(y, p) < 0) {
        mpz_mul(t, y, y);
        mpz_sub_ui(u, t, 1);
        mpz_mod(u, u, p);
        mpz_mul(v, d, t);
        mpz_add_ui(v, v, 1);
        mpz_mod(v, v, p);  // never 0: -1/d is not a square
        if (mpz_sgn(u) == 0) {
            valida = !signo;
        } else {
            mpz_invert(v, v, p);
            mpz_mul(t, u, v);
            mpz_mod(t, t, p);
            valida = mpz_legendre(t, p) == 1;
        }
    }
    mpz_clears(p, d, y, u, v, t, nullptr);
    return valida;
}

Resultado<LlavePublica> leer_direccion(std::string_view texto) {
    std::string limpio;
    for (char c : texto) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            limpio += static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    }
    auto como_llave = [](const std::optional<std::string>& bytes) -> std::optional<LlavePublica> {
        if (!bytes || bytes->size() != 32) return std::nullopt;
        LlavePublica k;
        std::copy(bytes->begin(), bytes->end(), k.begin());
        if (!es_llave_valida(k)) return std::nullopt;
        return k;
    };
    if (auto k = como_llave(decodificar_base32(limpio, ALFABETO_ZBASE32))) return *k;
    std::optional<LlavePublica> k;
    if (limpio.size() == 64) {
        k = como_llave(de_hex(limpio));
    } else {
        std::string mayus = limpio;
        for (char& c : mayus)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        k = como_llave(decodificar_base32(mayus, ALFABETO_BASE32));
    }
    if (k) return *k;
    return Error(std::string(TEXTO_DIRECCION_INVALIDA));
}

}  // namespace brinvel
