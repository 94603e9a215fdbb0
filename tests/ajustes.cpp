#include "estado/ajustes.hpp"

#include "apoyo/entorno.hpp"
#include "apoyo/limite_archivo.hpp"
#include "directorio/codigos.hpp"

#include <gtest/gtest.h>

using namespace brinvel;
namespace fs = std::filesystem;

namespace {

Conexion conexion(std::string id, uint64_t ultima) {
    Conexion c;
    c.id = std::move(id);
    c.primera = c.ultima = ultima;
    c.veces = 1;
    return c;
}

size_t archivos_en(const fs::path& carpeta) {
    size_t n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(carpeta)) ++n;
    return n;
}

}  // namespace

TEST(Ajustes, LecturaAceptaLasFormasDelArchivo) {
    Ajustes ana;
    ana.tecnico = "Ana";
    Ajustes deepseek;
    deepseek.tecnico = "Ana";
    deepseek.ia.proveedor = Proveedor::DeepSeek;
    Ajustes completo;
    completo.tecnico = "Luis";
    completo.historial = {Conexion{"k1", "5qm-Emm-TLY-D8m", "Caja", "Mostrador", 10, 20, 3, true}};
    completo.recientes = {Reciente{"k2", "Oficina", "ABC"}};
    completo.directorio = "https://d.example";
    completo.ia = Config{Proveedor::Otro, "m1"};
    Ajustes parcial;
    parcial.historial = {Conexion{"k1", "c", "", "", 0, 0, 0, false}};
    Ajustes maximos;
    maximos.historial = {Conexion{"", "", "", "", UINT64_MAX, 0, UINT32_MAX, false}};
    Ajustes claude;
    claude.ia.proveedor = Proveedor::Claude;
    Ajustes otro;
    otro.ia.proveedor = Proveedor::Otro;

    struct Caso {
        const char* texto;
        std::optional<Ajustes> esperado;  // nothing: the file is refused
    } casos[] = {
        {R"({"tecnico":"Ana"})", ana},
        {" \n\t{\"tecnico\":\"Ana\"}\r\n ", ana},
        {R"(["Ana", [], [], "", {"proveedor": "DeepSeek"}])", deepseek},
        {R"(["Ana"])", ana},
        {R"(["Ana", [], [], "", {}, 1])", std::nullopt},
        {R"({"ia":{"modelo":"m1","proveedor":"Gemini"},"directorio":"https://d.example","tecnico":"Luis",
            "recientes":[{"codigo":"ABC","nombre":"Oficina","id":"k2"}],
            "historial":[{"id":"k1","codigo":"5qm-Emm-TLY-D8m","equipo":"Caja","alias":"Mostrador",
                          "primera":10,"ultima":20,"veces":3,"recordado":true,"nuevo":[1,{"a":null}]}],
            "otra":{"x":[true]}})",
         completo},
        {R"({"historial":[["k1","c"]]})", parcial},
        {R"({"historial":[["k1","c","","",0,0,0,false,1]]})", std::nullopt},
        {R"({"historial":[{"primera":18446744073709551615,"veces":4294967295}]})", maximos},
        {R"({"historial":[{"primera":18446744073709551616}]})", std::nullopt},
        {R"({"historial":[{"veces":4294967296}]})", std::nullopt},
        {R"({"historial":[{"ultima":-1}]})", std::nullopt},
        {R"({"historial":[{"ultima":1.5}]})", std::nullopt},
        {R"({"historial":[{"recordado":"true"}]})", std::nullopt},
        {R"({"historial":[{"id":null}]})", std::nullopt},
        {R"({"historial":{}})", std::nullopt},
        {R"({"tecnico":"Ana","tecnico":"Ana"})", std::nullopt},
        {R"({"historial":[{"id":"a","id":"b"}]})", std::nullopt},
        {R"({"tecnico":"Ana"} x)", std::nullopt},
        {R"({"tecnico":"Ana"}{})", std::nullopt},
        {R"({"ia":{"proveedor":{"Claude":null}}})", claude},
        {R"({"ia":{"proveedor":{"Mistral":null}}})", otro},
        {R"({"ia":{"proveedor":{"Claude":1}}})", std::nullopt},
        {R"({"ia":{"proveedor":{"Claude":null,"DeepSeek":null}}})", std::nullopt},
        {R"({"ia":{"proveedor":7}})", std::nullopt},
        {R"("Ana")", std::nullopt},
        {"", std::nullopt},
        {"\xEF\xBB\xBF{}", std::nullopt},
        {"{\"tecnico\":\"\xff\"}", std::nullopt},
        {R"({"tecnico":"Ana",})", std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        auto r = interpretar_ajustes(c.texto);
        ASSERT_EQ(r.has_value(), c.esperado.has_value()) << (r ? "" : r.error().mostrar());
        if (r) {
            EXPECT_EQ(*r, *c.esperado);
        }
    }
}

TEST(Ajustes, EscrituraConElFormatoDelArchivo) {
    Ajustes a;
    a.tecnico = "Ana Pérez";
    a.historial = {Conexion{"k1", "5qm-Emm-TLY-D8m", "Caja \"1\"", "", 10, 20, 3, true}};
    a.recientes = {Reciente{"k2", "Oficina", "ABC"}};
    a.ia = Config{Proveedor::Otro, ""};
    const char* esperado = R"({
  "tecnico": "Ana Pérez",
  "historial": [
    {
      "id": "k1",
      "codigo": "5qm-Emm-TLY-D8m",
      "equipo": "Caja \"1\"",
      "alias": "",
      "primera": 10,
      "ultima": 20,
      "veces": 3,
      "recordado": true
    }
  ],
  "directorio": "",
  "ia": {
    "proveedor": "Otro",
    "modelo": ""
  }
})";
    EXPECT_EQ(texto_ajustes(a), esperado);
    EXPECT_EQ(texto_ajustes(Ajustes{}), R"({
  "tecnico": "",
  "historial": [],
  "directorio": "",
  "ia": {
    "proveedor": "Claude",
    "modelo": ""
  }
})");
    // What is written reads back as it was, without the older list.
    auto leido = interpretar_ajustes(esperado);
    ASSERT_TRUE(leido);
    a.recientes.clear();
    EXPECT_EQ(*leido, a);
}

// The older list: ids already present are skipped (also ids merged earlier),
// positions count the skipped entries, and the made-up times sort last.
TEST(Ajustes, RecientesSeFusionanTrasLasEntradasReales) {
    prueba::EntornoAislado entorno;
    prueba::escribir(entorno.datos() / "ajustes.json", R"({
      "tecnico": "Ana",
      "historial": [{"id": "viejo", "ultima": 5}, {"id": "b", "ultima": 1700000000}],
      "recientes": [{"id": "a", "nombre": "Uno", "codigo": "AAA"}, {"id": "b", "nombre": "Dos"},
                    {"id": "c", "nombre": "Tres"}, {"id": "a", "nombre": "Otra vez"}]
    })");
    const Ajustes a = cargar_ajustes();
    ASSERT_EQ(a.historial.size(), 4u);
    EXPECT_EQ(a.historial[0].id, "b");
    EXPECT_EQ(a.historial[1], (Conexion{"a", "AAA", "Uno", "", 1'000'000, 1'000'000, 1, false}));
    EXPECT_EQ(a.historial[2], (Conexion{"c", "", "Tres", "", 999'998, 999'998, 1, false}));
    EXPECT_EQ(a.historial[3].id, "viejo");
    EXPECT_TRUE(a.recientes.empty());
    // Loading twice without a save gives the same history; nothing was written.
    EXPECT_EQ(cargar_ajustes(), a);
    EXPECT_NE(prueba::leer(entorno.datos() / "ajustes.json").find("recientes"), std::string::npos);
    // A save drops the older list for good.
    ASSERT_TRUE(guardar_ajustes(a));
    EXPECT_EQ(prueba::leer(entorno.datos() / "ajustes.json").find("recientes"), std::string::npos);
    EXPECT_EQ(cargar_ajustes(), a);
}

// 600 entries with the times 0..599 in shuffled order, plus one more at 300.
TEST(Ajustes, OrdenarEsEstableYGuardaLos500MasRecientes) {
    Ajustes a;
    std::string primero_en_300;
    for (uint64_t i = 0; i < 600; ++i) {
        const uint64_t t = i * 7919 % 600;
        a.historial.push_back(conexion("e" + std::to_string(i), t));
        if (t == 300) primero_en_300 = a.historial.back().id;
    }
    a.historial.push_back(conexion("igual", 300));
    ordenar_historial(a);
    ASSERT_EQ(a.historial.size(), 500u);
    for (size_t i = 1; i < a.historial.size(); ++i) EXPECT_GE(a.historial[i - 1].ultima, a.historial[i].ultima);
    EXPECT_EQ(a.historial.front().ultima, 599u);
    EXPECT_EQ(a.historial.back().ultima, 101u);
    // Equal times keep the order they had.
    auto pos = [&](std::string_view id) {
        return std::find_if(a.historial.begin(), a.historial.end(), [&](auto& c) { return c.id == id; }) -
               a.historial.begin();
    };
    EXPECT_EQ(pos(primero_en_300) + 1, pos("igual"));
    // Short lists are left as they are.
    Ajustes corto;
    corto.historial = {conexion("solo", 1)};
    ordenar_historial(corto);
    EXPECT_EQ(corto.historial.size(), 1u);
}

TEST(Ajustes, CargaConDefectosYNombrePredeterminado) {
    struct Caso {
        const char* nombre;
        std::optional<std::string> archivo;
        std::string tecnico;
    } casos[] = {
        {"sin archivo", std::nullopt, "usuaria"},
        {"nombre en blanco", R"({"tecnico":" \t\u3000 "})", "usuaria"},
        {"nombre con blancos alrededor", R"({"tecnico":"  Ana "})", "  Ana "},
        {"clave repetida", R"({"tecnico":"Ana","tecnico":"Ana"})", "usuaria"},
        {"texto tras el objeto", R"({"tecnico":"Ana"}])", "usuaria"},
        {"un archivo que es carpeta", std::nullopt, "usuaria"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        prueba::EntornoAislado entorno;
        entorno.fijar("USERNAME", "usuaria");
        if (c.archivo) prueba::escribir(entorno.datos() / "ajustes.json", *c.archivo);
        if (std::string_view(c.nombre) == "un archivo que es carpeta")
            fs::create_directories(entorno.datos() / "ajustes.json");
        const Ajustes a = cargar_ajustes();
        EXPECT_EQ(a.tecnico, c.tecnico);
        EXPECT_TRUE(a.historial.empty());
        EXPECT_EQ(a.ia, Config{});
    }
}

TEST(Ajustes, NombrarRecortaYCorta) {
    prueba::EntornoAislado entorno;
    Ajustes a;
    a.historial = {conexion("x", 2), conexion("k", 1), conexion("k", 0)};
    const std::string setenta = std::string(30, 'a') + [] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += "ñ";
        return s;
    }();
    struct Caso {
        std::string texto, alias;
    } casos[] = {
        {"  Caja 1 \n", "Caja 1"},
        {setenta, setenta.substr(0, 30 + 30 * 2)},
        {"   ", ""},
    };
    for (const auto& c : casos) {
        nombrar_conexion(a, "k", c.texto);
        EXPECT_EQ(a.historial[1].alias, c.alias);
        EXPECT_EQ(a.historial[2].alias, "");  // only the first with that id
        auto leido = leer_ajustes(entorno.datos() / "ajustes.json");
        ASSERT_TRUE(leido);
        EXPECT_EQ(leido->historial[1].alias, c.alias);
    }
    // An id that is not in the history changes and writes nothing.
    fs::remove(entorno.datos() / "ajustes.json");
    const Ajustes antes = a;
    nombrar_conexion(a, "nadie", "Nombre");
    EXPECT_EQ(a, antes);
    EXPECT_FALSE(fs::exists(entorno.datos() / "ajustes.json"));
}

TEST(Ajustes, BuscarDaLaPrimeraEntrada) {
    std::vector<Conexion> h = {conexion("a", 3), conexion("b", 2), conexion("b", 1)};
    ASSERT_NE(buscar_conexion(h, "b"), nullptr);
    EXPECT_EQ(buscar_conexion(h, "b")->ultima, 2u);
    EXPECT_EQ(buscar_conexion(h, "B"), nullptr);
    EXPECT_EQ(buscar_conexion(h, ""), nullptr);
}

TEST(Ajustes, RegistrarUnaConexion) {
    prueba::EntornoAislado entorno;
    LlavePublica llave{};
    llave[0] = 9;
    const std::string id = direccion_de_llave(llave);
    const std::string codigo3 = codigo_de_llave(llave, 3);
    const std::string ajeno = codigo_de_llave(LlavePublica{}, 0);

    Ajustes a;
    a.historial = {conexion("otro", 50)};
    registrar_conexion(a, llave, codigo3, "Caja", 100);
    ASSERT_EQ(a.historial.size(), 2u);
    EXPECT_EQ(a.historial[0], (Conexion{id, agrupar_codigo(codigo3), "Caja", "", 100, 100, 1, false}));

    // Again later, dialling a code that is not this computer's: the variant-0
    // code is shown; alias, first time and remembered mark stay.
    a.historial[0].alias = "Mostrador";
    a.historial[0].recordado = true;
    registrar_conexion(a, llave, ajeno, "Caja nueva", 200);
    EXPECT_EQ(a.historial[0],
              (Conexion{id, agrupar_codigo(codigo_de_llave(llave, 0)), "Caja nueva", "Mostrador", 100, 200, 2, true}));
    // Without a dialled code (a full address was typed).
    registrar_conexion(a, llave, std::nullopt, "Caja nueva", 300);
    EXPECT_EQ(a.historial[0].codigo, agrupar_codigo(codigo_de_llave(llave, 0)));
    EXPECT_EQ(a.historial[0].veces, 3u);
    EXPECT_EQ(a.historial.size(), 2u);

    auto leido = leer_ajustes(entorno.datos() / "ajustes.json");
    ASSERT_TRUE(leido);
    EXPECT_EQ(leido->historial, a.historial);
}

TEST(Ajustes, EnModoCapturaNoSeEscribe) {
    prueba::EntornoAislado entorno;
    entorno.modo_captura("");
    Ajustes a;
    a.historial = {conexion("k", 1)};
    EXPECT_TRUE(guardar_ajustes(a));
    nombrar_conexion(a, "k", "Caja");
    EXPECT_FALSE(fs::exists(entorno.datos()));
    // The file is still read.
    prueba::escribir(entorno.datos() / "ajustes.json", R"({"tecnico":"Ana"})");
    EXPECT_EQ(cargar_ajustes().tecnico, "Ana");
}

// A write cut short (disk full) or refused leaves the previous file whole and
// no temporary file behind.
TEST(Ajustes, UnaEscrituraFallidaDejaElArchivoAnterior) {
    prueba::EntornoAislado entorno;
    Ajustes viejo;
    viejo.tecnico = "Ana";
    ASSERT_TRUE(guardar_ajustes(viejo));
    const std::string antes = prueba::leer(entorno.datos() / "ajustes.json");

    Ajustes grande = viejo;
    for (int i = 0; i < 200; ++i) grande.historial.push_back(conexion("entrada-" + std::to_string(i), i));
    {
        prueba::LimiteArchivo limite(4096);
        EXPECT_FALSE(guardar_ajustes(grande));
    }
    EXPECT_EQ(prueba::leer(entorno.datos() / "ajustes.json"), antes);
    EXPECT_EQ(archivos_en(entorno.datos()), 1u);
    EXPECT_EQ(cargar_ajustes().tecnico, "Ana");

    // A read-only folder: the old file stays too.
    fs::permissions(entorno.datos(), fs::perms(0500));
    if (::access(entorno.datos().c_str(), W_OK) != 0) {  // root writes anyway
        EXPECT_FALSE(guardar_ajustes(grande));
        EXPECT_EQ(prueba::leer(entorno.datos() / "ajustes.json"), antes);
    }
    fs::permissions(entorno.datos(), fs::perms(0700));
    EXPECT_TRUE(guardar_ajustes(grande));
    EXPECT_EQ(cargar_ajustes().historial.size(), 200u);
}
