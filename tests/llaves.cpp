#include "estado/llaves.hpp"

#include "apoyo/entorno.hpp"
#include "directorio/codigos.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <map>
#include <set>

using namespace brinvel;
namespace fs = std::filesystem;

namespace {

std::string bytes(char c, size_t n = 32) { return std::string(n, c); }

std::string texto(std::span<const uint8_t, 32> s) { return std::string(s.begin(), s.end()); }

unsigned modo(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

ino_t nodo(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
}

}  // namespace

// What the loader uses, and which files it rewrites, for each state of the two
// files. A rewritten file is owner-only; one left alone keeps its inode and mode.
TEST(LlaveEquipo, ReparaUnArchivoConElOtro) {
    const std::optional<std::string> falta;
    struct Caso {
        const char* nombre;
        std::optional<std::string> llave, respaldo;
        std::optional<std::string> usada;  // nothing: a new random key
        bool reescribe_llave, reescribe_respaldo;
    } casos[] = {
        {"llave de 33 bytes, copia buena", bytes('a', 33), bytes('b'), bytes('b'), true, false},
        {"copia con otros 32 bytes", bytes('a'), bytes('b'), bytes('a'), false, true},
        {"copia vacía", bytes('a'), std::string(), bytes('a'), false, true},
        {"copia ausente", bytes('a'), falta, bytes('a'), false, true},
        {"copia igual", bytes('a'), bytes('a'), bytes('a'), false, false},
        {"llave ausente", falta, bytes('c'), bytes('c'), true, false},
        {"llave corta, copia buena", bytes('a', 31), bytes('d'), bytes('d'), true, false},
        {"ninguna", falta, falta, std::nullopt, true, true},
        {"ambas de otro largo", bytes('a', 31), bytes('b', 64), std::nullopt, true, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        prueba::EntornoAislado entorno;
        const auto llave = entorno.datos() / "equipo.key";
        const auto respaldo = entorno.datos() / "equipo.respaldo";
        if (c.llave) prueba::escribir(llave, *c.llave);
        if (c.respaldo) prueba::escribir(respaldo, *c.respaldo);
        for (const auto& p : {llave, respaldo})
            if (fs::exists(p)) fs::permissions(p, fs::perms(0644));
        const ino_t nodo_llave = nodo(llave), nodo_respaldo = nodo(respaldo);

        const LlaveSecreta k = cargar_llave_equipo();
        const std::string usada = texto(k.semilla());
        if (c.usada)
            EXPECT_EQ(usada, *c.usada);
        else
            EXPECT_NE(usada, bytes('\0'));
        // Afterwards both files hold the key in use.
        EXPECT_EQ(prueba::leer(llave), usada);
        EXPECT_EQ(prueba::leer(respaldo), usada);
        EXPECT_EQ(modo(llave), c.reescribe_llave ? 0600u : 0644u);
        EXPECT_EQ(modo(respaldo), c.reescribe_respaldo ? 0600u : 0644u);
        EXPECT_EQ(nodo(llave) != nodo_llave, c.reescribe_llave);
        EXPECT_EQ(nodo(respaldo) != nodo_respaldo, c.reescribe_respaldo);
    }
    EXPECT_EQ(ruta_respaldo_llave().filename(), "equipo.respaldo");
}

// A 0644 key file is replaced by an owner-only one, even with an open umask.
TEST(LlaveEquipo, ReemplazarUnArchivoAbiertoLoDejaSoloParaElDueno) {
    prueba::EntornoAislado entorno;
    const auto llave = entorno.datos() / "equipo.key";
    const auto respaldo = entorno.datos() / "equipo.respaldo";
    prueba::escribir(llave, bytes('a', 10));
    prueba::escribir(respaldo, bytes('r'));
    fs::permissions(llave, fs::perms(0644));
    fs::permissions(respaldo, fs::perms(0644));
    const mode_t previa = ::umask(0);
    cargar_llave_equipo();
    guardar_respaldo_llave(std::span<const uint8_t, 32>(reinterpret_cast<const uint8_t*>(bytes('s').data()), 32));
    ::umask(previa);
    EXPECT_EQ(prueba::leer(llave), bytes('r'));
    EXPECT_EQ(prueba::leer(respaldo), bytes('s'));
    EXPECT_EQ(modo(llave), 0600u);
    EXPECT_EQ(modo(respaldo), 0600u);
    // Nothing but the two files is left in the folder.
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(entorno.datos())) ++n;
    EXPECT_EQ(n, 2u);
}

// A folder that cannot be written still gives a key: a new one every time.
TEST(LlaveEquipo, SinCarpetaEscribibleCadaArranqueEsOtraIdentidad) {
    prueba::EntornoAislado entorno;
    prueba::escribir(entorno.raiz() / "archivo", "x");
    entorno.fijar("XDG_DATA_HOME", (entorno.raiz() / "archivo").string());
    const auto a = cargar_llave_equipo();
    const auto b = cargar_llave_equipo();
    EXPECT_NE(a.publica(), b.publica());
}

// RFC 8032, test 1: the key pair and signature come from the seed.
TEST(LlaveEquipo, FirmaConLaLlaveDeLaSemilla) {
    auto hex = [](std::string_view h) { return *de_hex(h); };
    const std::string semilla = hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    const LlaveSecreta k(std::span<const uint8_t, 32>(reinterpret_cast<const uint8_t*>(semilla.data()), 32));
    EXPECT_EQ(a_hex(k.publica()), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    EXPECT_EQ(a_hex(k.firmar({})),
              "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5"
              "f0595bbe24655141438e7a100b");
    const LlaveSecreta copia = k;
    EXPECT_EQ(copia.publica(), k.publica());
    EXPECT_EQ(texto(copia.semilla()), semilla);
}

TEST(ClaveSesion, SeisSimbolosDelAlfabeto) {
    std::set<std::string> vistas;
    for (int i = 0; i < 200; ++i) {
        const std::string c = clave_aleatoria();
        ASSERT_EQ(c.size(), 6u);
        for (char s : c) {
            EXPECT_NE(ALFABETO.find(s), std::string_view::npos) << c;
            EXPECT_EQ(std::string_view("IOl01").find(s), std::string_view::npos) << c;
        }
        vistas.insert(c);
    }
    EXPECT_EQ(vistas.size(), 200u);  // a repeat has odds near 2e-6
}

// Every symbol equally likely: a chi-square test over 46 symbols. A draw with
// modulo bias (a byte taken mod 46) scores about 700; the bound is 100
// (45 degrees of freedom, p < 1e-6).
TEST(ClaveSesion, CadaSimboloIgualDeProbable) {
    std::map<char, int> cuenta;
    const int claves = 46 * 2000 / 6;
    for (int i = 0; i < claves; ++i)
        for (char s : clave_aleatoria()) ++cuenta[s];
    ASSERT_EQ(cuenta.size(), 46u);
    const double esperado = claves * 6.0 / 46.0;
    double chi = 0;
    for (auto& [s, n] : cuenta) chi += (n - esperado) * (n - esperado) / esperado;
    EXPECT_LT(chi, 100.0);
}
