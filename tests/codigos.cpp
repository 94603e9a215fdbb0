#include "directorio/codigos.hpp"
#include "estado/ajustes.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <unistd.h>

using namespace brinvel;
namespace fs = std::filesystem;

namespace {

LlavePublica llave_de_semilla(uint8_t n) {
    unsigned char semilla[crypto_sign_SEEDBYTES] = {};
    semilla[0] = n;
    semilla[31] = 0x5A;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, semilla);
    LlavePublica k;
    std::copy(std::begin(pk), std::end(pk), k.begin());
    return k;
}

LlavePublica llave_con_y(uint8_t primer_byte, uint8_t ultimo_byte = 0) {
    LlavePublica k{};
    k[0] = primer_byte;
    k[31] = ultimo_byte;
    return k;
}

std::string base32(const LlavePublica& k) {
    return codificar_base32(k.data(), k.size(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");
}

struct CarpetaTemporal {
    fs::path ruta;
    CarpetaTemporal() {
        std::string p = (fs::temp_directory_path() / "codigos-XXXXXX").string();
        ruta = ::mkdtemp(p.data());
    }
    ~CarpetaTemporal() { fs::remove_all(ruta); }
    void escribir(const std::string& nombre, const std::string& texto) const {
        std::ofstream(ruta / nombre, std::ios::binary) << texto;
    }
    std::string leer(const std::string& nombre) const {
        std::ifstream f(ruta / nombre, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }
};

}  // namespace

TEST(Codigos, EjemploDeLaLlaveCero) {
    LlavePublica cero{};
    EXPECT_EQ(codigo_de_llave(cero, 0), "5qmEmmTLYD8m");
    EXPECT_EQ(agrupar_codigo(codigo_de_llave(cero, 0)), "5qm-Emm-TLY-D8m");
}

TEST(Codigos, AlfabetoYVariantes) {
    ASSERT_EQ(ALFABETO.size(), 46u);
    EXPECT_EQ(ALFABETO[0], 'A');
    EXPECT_EQ(ALFABETO[23], 'Z');
    EXPECT_EQ(ALFABETO[24], 'a');
    EXPECT_EQ(ALFABETO[38], '2');
    EXPECT_EQ(ALFABETO[45], '9');
    for (char c : std::string_view("IOl01ciko")) EXPECT_EQ(ALFABETO.find(c), std::string_view::npos) << c;

    // Every variant gives a distinct well-formed code of the same key, and
    // the check recognises each of them but no code of another key.
    LlavePublica k = llave_de_semilla(1), otra = llave_de_semilla(2);
    std::set<std::string> vistos;
    for (unsigned v = 0; v < 16; ++v) {
        std::string c = codigo_de_llave(k, static_cast<uint8_t>(v));
        EXPECT_EQ(normalizar_codigo(c), c);
        EXPECT_TRUE(comprobar_codigo(k, c)) << v;
        EXPECT_FALSE(comprobar_codigo(otra, c)) << v;
        vistos.insert(c);
    }
    EXPECT_EQ(vistos.size(), 16u);
    // Only variants 0..15 count.
    EXPECT_FALSE(comprobar_codigo(k, codigo_de_llave(k, 16)));
    EXPECT_FALSE(comprobar_codigo(k, codigo_de_llave(k, 200)));
}

TEST(Codigos, ComprobarExacto) {
    LlavePublica k = llave_de_semilla(3);
    std::string c15 = codigo_de_llave(k, 15);
    std::string minus = c15;
    for (char& c : minus) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(minus, c15);
    struct Caso {
        std::string texto;
        bool esperado;
    } casos[] = {
        {c15, true},
        {minus, false},
        {agrupar_codigo(c15), false},  // callers pass cleaned text
        {c15 + " ", false},
        {c15.substr(0, 11), false},
        {"", false},
    };
    for (const auto& c : casos) EXPECT_EQ(comprobar_codigo(k, c.texto), c.esperado) << c.texto;
}

TEST(Codigos, Normalizar) {
    struct Caso {
        std::string texto;
        std::optional<std::string> esperado;
    } casos[] = {
        {"ABC-DEF ghj-KLM", "ABCDEFghjKLM"},
        {"ABC-DEF gcj-KLM", std::nullopt},  // c is no symbol
        {"  ABC--DEF-GHJ-KLM  ", "ABCDEFGHJKLM"},
        {"ABC\tDEF-GHJ-KLM", std::nullopt},      // a tab is not removed
        {"ABC\u00A0DEF-GHJ-KLM", std::nullopt},  // nor a non-breaking space
        {"ABCDEFGHJKL", std::nullopt},           // 11 symbols
        {"ABCDEFGHJKLMN", std::nullopt},         // 13 symbols
        {"ABCDEFGHJKLI", std::nullopt},
        {"ABCDEFGHJKLO", std::nullopt},
        {"ABCDEFGHJKLl", std::nullopt},
        {"ABCDEFGHJKL0", std::nullopt},
        {"ABCDEFGHJKL1", std::nullopt},
        {"ABCDEFGHJKñ", std::nullopt},  // 12 bytes, not 12 symbols
        {"", std::nullopt},
    };
    for (const auto& c : casos) EXPECT_EQ(normalizar_codigo(c.texto), c.esperado) << c.texto;
    EXPECT_EQ(limpiar_codigo(" a-b\tc "), "ab\tc");
}

TEST(Codigos, Agrupar) {
    struct Caso {
        std::string texto, esperado;
    } casos[] = {
        {"", ""},
        {"A", "A"},
        {"ABC", "ABC"},
        {"ABCD", "ABC-D"},
        {"ABCDEFG", "ABC-DEF-G"},
        {"ABCDEFGHJKLM", "ABC-DEF-GHJ-KLM"},
        {"ñáéíó", "ñáé-íó"},  // characters, not bytes
    };
    for (const auto& c : casos) EXPECT_EQ(agrupar_codigo(c.texto), c.esperado) << c.texto;
}

TEST(Direcciones, TresCodificaciones) {
    LlavePublica k = llave_de_semilla(7);
    std::string z = direccion_de_llave(k);
    ASSERT_EQ(z.size(), 52u);
    for (char c : z) EXPECT_NE(ALFABETO_ZBASE32.find(c), std::string_view::npos);
    std::string hex = a_hex(k), hex_mayus = hex;
    for (char& c : hex_mayus) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string b32 = base32(k), b32_minus = b32;
    for (char& c : b32_minus) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    const std::string textos[] = {
        z,
        "\"" + z + "\"",
        "  " + z.substr(0, 20) + "\n" + z.substr(20) + " \r\n",
        agrupar_codigo(z),
        "«" + z + "»",
        hex,
        hex_mayus,
        agrupar_codigo(hex),
        b32,
        b32_minus,
        agrupar_codigo(b32),
    };
    for (const auto& t : textos) {
        auto r = leer_direccion(t);
        ASSERT_TRUE(r) << t;
        EXPECT_EQ(*r, k) << t;
    }
}

TEST(Direcciones, ZBase32GanaSobreBase32) {
    // A text of capitals and digits 2..7 that is also z-base-32 of a key.
    for (unsigned n = 0; n < 2000; ++n) {
        unsigned char semilla[32] = {};
        semilla[0] = static_cast<uint8_t>(n);
        semilla[1] = static_cast<uint8_t>(n >> 8);
        unsigned char pk[32], sk[64];
        crypto_sign_seed_keypair(pk, sk, semilla);
        LlavePublica k;
        std::copy(std::begin(pk), std::end(pk), k.begin());
        std::string z = direccion_de_llave(k);
        if (z.find_first_of("189") != std::string::npos) continue;
        std::string mayus = z;
        for (char& c : mayus) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        auto r = leer_direccion(mayus);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, k);
        return;
    }
    FAIL() << "no key found";
}

TEST(Direcciones, PuntoInvalidoFallaEnTodas) {
    LlavePublica mala = llave_con_y(2);  // y = 2 is not on the curve
    ASSERT_FALSE(es_llave_valida(mala));
    for (const std::string& t : {direccion_de_llave(mala), a_hex(mala), base32(mala)}) {
        auto r = leer_direccion(t);
        ASSERT_FALSE(r) << t;
        EXPECT_EQ(r.error().mostrar(), "Escriba el código del otro equipo o su dirección completa.");
    }
}

TEST(Direcciones, TextosQueNoSonDireccion) {
    std::string z = direccion_de_llave(llave_de_semilla(9));
    std::string hex = a_hex(llave_de_semilla(9));
    std::string ultimo_con_bits = z.substr(0, 51) + "e";  // unused bits not zero
    const std::string textos[] = {
        "",
        "hola",
        z.substr(0, 51),
        z + "y",
        ultimo_con_bits,
        hex.substr(0, 63),
        hex.substr(0, 62) + "zz",
        hex + "00",
        base32(llave_de_semilla(9)).substr(0, 51),
        "5qm-Emm-TLY-D8m",
    };
    for (const auto& t : textos) EXPECT_FALSE(leer_direccion(t)) << t;
}

TEST(Direcciones, ComprobacionDePuntoPorDescompresion) {
    LlavePublica cero{};
    // All zeros decompresses (a small-order point): accepted here, while
    // libsodium's subgroup check refuses it.
    EXPECT_TRUE(es_llave_valida(cero));
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(cero.data()), 0);
    auto r = leer_direccion(direccion_de_llave(cero));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, cero);
    EXPECT_EQ(direccion_de_llave(cero), std::string(52, 'y'));

    LlavePublica p_exacto{};  // y = p = 2^255 - 19: not canonical
    p_exacto.fill(0xFF);
    p_exacto[0] = 0xED;
    p_exacto[31] = 0x7F;
    struct Caso {
        LlavePublica k;
        bool esperado;
    } casos[] = {
        {llave_con_y(1), true},         // the neutral point
        {llave_con_y(1, 0x80), false},  // x = 0 with the negative sign
        {llave_con_y(2), false},       {llave_con_y(3), true}, {llave_con_y(7), false}, {p_exacto, false},
    };
    for (const auto& c : casos) EXPECT_EQ(es_llave_valida(c.k), c.esperado) << a_hex(c.k);

    // Every key libsodium accepts decompresses; about half of all random
    // encodings do.
    std::mt19937 azar(42);
    int validas = 0;
    for (int i = 0; i < 2000; ++i) {
        LlavePublica k;
        for (auto& b : k) b = static_cast<uint8_t>(azar());
        bool nuestra = es_llave_valida(k);
        validas += nuestra;
        if (crypto_core_ed25519_is_valid_point(k.data())) {
            EXPECT_TRUE(nuestra) << a_hex(k);
        }
    }
    EXPECT_GT(validas, 800);
    EXPECT_LT(validas, 1200);
    for (unsigned n = 0; n < 64; ++n) EXPECT_TRUE(es_llave_valida(llave_de_semilla(static_cast<uint8_t>(n))));
}

TEST(Codigos, CodigoDeConexion) {
    LlavePublica k = llave_de_semilla(11);
    std::string z = direccion_de_llave(k);
    struct Caso {
        std::string codigo, id, esperado;
    } casos[] = {
        {"ABC-DEF-GHJ-KLM", z, "ABC-DEF-GHJ-KLM"},
        {"lo que sea", "", "lo que sea"},
        {"", z, agrupar_codigo(codigo_de_llave(k, 0))},
        {"", a_hex(k), agrupar_codigo(codigo_de_llave(k, 0))},
        {"", "no es una llave", ""},
        {"", "", ""},
    };
    for (const auto& c : casos) {
        Conexion entrada;
        entrada.codigo = c.codigo;
        entrada.id = c.id;
        EXPECT_EQ(codigo_de_conexion(entrada), c.esperado) << c.id;
    }
}

TEST(Variante, Lectura) {
    struct Caso {
        std::string texto;
        uint8_t esperado;
    } casos[] = {
        {"7", 7},
        {"7\n", 7},
        {" \t15\r\n", 15},
        {"16", 16},
        {"+3", 3},
        {"007", 7},
        {"255", 255},
        {"256", 0},
        {"-1", 0},
        {"x", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"1 2", 0},
        {"3x", 0},
        {"++3", 0},
        {"99999999999999999999", 0},
        {"\u00A09\u3000", 9},  // Unicode blanks are trimmed too
        {std::string(5000, '0') + "7", 7},
    };
    CarpetaTemporal c;
    for (const auto& caso : casos) {
        c.escribir("variante", caso.texto);
        EXPECT_EQ(leer_variante(c.ruta), caso.esperado) << "'" << caso.texto << "'";
    }
    fs::remove(c.ruta / "variante");
    EXPECT_EQ(leer_variante(c.ruta), 0);
    fs::create_directory(c.ruta / "variante");  // unreadable as a file
    EXPECT_EQ(leer_variante(c.ruta), 0);
}

TEST(Variante, GuardarReemplazaEntero) {
    CarpetaTemporal c;
    fs::path dentro = c.ruta / "a" / "b";
    guardar_variante(dentro, 12);  // creates the folder with its parents
    std::ifstream f(dentro / "variante", std::ios::binary);
    std::string t((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(t, "12");  // no newline, no sign
    c.escribir("variante", "una línea mucho más larga que el valor nuevo\n");
    guardar_variante(c.ruta, 3);
    EXPECT_EQ(c.leer("variante"), "3");
    EXPECT_EQ(leer_variante(c.ruta), 3);
    // Nothing left behind but the file itself.
    size_t n = 0;
    for (auto& e : fs::directory_iterator(c.ruta)) n += e.is_regular_file();
    EXPECT_EQ(n, 1u);
}

TEST(Variante, EscrituraImposibleSeIgnora) {
    CarpetaTemporal c;
    c.escribir("archivo", "x");
    guardar_variante(c.ruta / "archivo", 4);  // the folder is a file
    fs::create_directory(c.ruta / "sub");
    fs::create_directory(c.ruta / "sub" / "variante");  // the target is a folder
    guardar_variante(c.ruta / "sub", 4);
    EXPECT_EQ(c.leer("archivo"), "x");
    EXPECT_TRUE(fs::is_directory(c.ruta / "sub" / "variante"));
    EXPECT_EQ(std::distance(fs::directory_iterator(c.ruta / "sub"), fs::directory_iterator{}), 1);
}

TEST(Variante, EscrituraFallidaDejaElArchivoAnterior) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
    CarpetaTemporal c;
    c.escribir("variante", "5");
    fs::permissions(c.ruta, fs::perms::owner_read | fs::perms::owner_exec);
    guardar_variante(c.ruta, 9);  // silently fails
    fs::permissions(c.ruta, fs::perms::owner_all);
    EXPECT_EQ(c.leer("variante"), "5");
}
