#include "base/carpeta.hpp"
#include "estado/tiempo.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace brinvel;

namespace {

// Sets or unsets environment variables for one test, restoring them after.
class Entorno {
public:
    void poner(const char* n, const char* v) {
        guardar(n);
        ::setenv(n, v, 1);
    }
    void quitar(const char* n) {
        guardar(n);
        ::unsetenv(n);
    }
    ~Entorno() {
        for (auto& [n, v] : previos_) {
            if (v)
                ::setenv(n.c_str(), v->c_str(), 1);
            else
                ::unsetenv(n.c_str());
        }
    }

private:
    void guardar(const char* n) {
        const char* v = std::getenv(n);
        previos_.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> previos_;
};

}  // namespace

TEST(Tiempo, DesfaseDeLaSalidaDeDate) {
    struct Caso {
        const char* salida;
        int64_t segundos;
    } casos[] = {
        {"+0530\n", 19800}, {"-0300", -10800}, {"+05:30", 0},     {"", 0},           {"  +0100  \n", 3600}, {"0000", 0},
        {"x0100", 3600},    {"+5x00", 0},      {"+-500", -18000}, {"-+5+5", -18300}, {"+0á00", 0},
    };
    for (auto& c : casos) EXPECT_EQ(interpretar_desfase(c.salida), c.segundos) << "salida: \"" << c.salida << "\"";
}

TEST(Tiempo, HoraLocal) {
    struct Caso {
        uint64_t t;
        int64_t desfase;
        const char* texto;
    } casos[] = {
        {3600, -10800, "22:00"}, {0, 0, "00:00"},         {9 * 3600 + 5 * 60 + 59, 0, "09:05"},
        {86399, 0, "23:59"},     {86400, 19800, "05:30"}, {0, -60, "23:59"},
    };
    for (auto& c : casos) EXPECT_EQ(hora_local_de(c.t, c.desfase), c.texto) << c.t << " " << c.desfase;
    EXPECT_EQ(hora_local().size(), 5u);
    EXPECT_GT(ahora_unix(), 1'700'000'000u);
}

TEST(Tiempo, NombresPredeterminados) {
    Entorno e;
    e.poner("USERNAME", "");
    e.poner("USER", "ana");
    EXPECT_EQ(nombre_tecnico_predeterminado(), "");
    e.quitar("USERNAME");
    EXPECT_EQ(nombre_tecnico_predeterminado(), "ana");
    e.quitar("USER");
    EXPECT_EQ(nombre_tecnico_predeterminado(), "Técnico");
    e.poner("USER", "\xff\xfe");
    EXPECT_EQ(nombre_tecnico_predeterminado(), "Técnico");

    e.quitar("COMPUTERNAME");
    e.quitar("HOSTNAME");
    EXPECT_EQ(nombre_equipo(), "Equipo");
    e.poner("HOSTNAME", "oficina");
    EXPECT_EQ(nombre_equipo(), "oficina");
    e.poner("COMPUTERNAME", "recepción");
    EXPECT_EQ(nombre_equipo(), "recepción");
}

TEST(Tiempo, CarpetaDeDatos) {
    using std::filesystem::path;
    EXPECT_EQ(carpeta_datos_de(nullptr, path("/home/ana"), "/tmp"), path("/home/ana/.local/share/brinvel"));
    EXPECT_EQ(carpeta_datos_de("/datos", path("/home/ana"), "/tmp"), path("/datos/brinvel"));
    // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
    EXPECT_EQ(carpeta_datos_de("relativa", path("/home/ana"), "/tmp"), path("/home/ana/.local/share/brinvel"));
    EXPECT_EQ(carpeta_datos_de(nullptr, std::nullopt, "/var/tmp/x"), path("/var/tmp/x/brinvel"));

    Entorno e;
    e.quitar("XDG_DATA_HOME");
    e.poner("HOME", "");
    auto personal = carpeta_personal();
    ASSERT_TRUE(personal.has_value());  // from the user database
    EXPECT_FALSE(personal->empty());
    EXPECT_EQ(carpeta_datos(), *personal / ".local/share/brinvel");
    e.poner("TMPDIR", "/algun/tmp");
    EXPECT_EQ(carpeta_temporal(), path("/algun/tmp"));
    e.quitar("TMPDIR");
    EXPECT_EQ(carpeta_temporal(), path("/tmp"));
}

TEST(Tiempo, FechaLegible) {
    struct Caso {
        uint64_t t;
        int64_t desfase;
        const char* texto;
    };
    const Caso casos[] = {
        {1767225600, 0, "1 ene 2026 00:00"},    {1000000, 0, "12 ene 1970 13:46"},
        {1000000, -21600, "12 ene 1970 07:46"}, {951782400, 0, "29 feb 2000 00:00"},
        {4107542399, 0, "28 feb 2100 23:59"},   {4107542400, 0, "1 mar 2100 00:00"},  // 2100 is not a leap year
        {0, -21600, "31 dic 1969 18:00"},       {59, 0, "1 ene 1970 00:00"},  // seconds are dropped, not rounded
    };
    for (const auto& c : casos) EXPECT_EQ(brinvel::fecha_legible_de(c.t, c.desfase), c.texto) << c.t;
}
