#include "estado/accesos.hpp"

#include "apoyo/entorno.hpp"
#include "apoyo/limite_archivo.hpp"
#include "directorio/codigos.hpp"

#include <gtest/gtest.h>

using namespace brinvel;
namespace fs = std::filesystem;

namespace {

Acceso acceso(std::string llave, std::string tecnico, uint64_t desde, Permisos p = {true, false, true}) {
    return Acceso{std::move(llave), std::move(tecnico), desde, desde, p};
}

}  // namespace

TEST(Accesos, LecturaEstricta) {
    const std::vector<Acceso> uno = {Acceso{"k1", "Ana", 10, 20, {true, false, true}}};
    struct Caso {
        const char* texto;
        std::optional<std::vector<Acceso>> esperado;  // nothing: the file is refused
    } casos[] = {
        {R"([{"llave":"k1","tecnico":"Ana","desde":10,"ultimo":20,
              "permisos":{"control":true,"archivos":false,"portapapeles":true}}])",
         uno},
        {R"( [{"permisos":{"portapapeles":true,"archivos":false,"control":true,"extra":1},
              "ultimo":20,"desde":10,"tecnico":"Ana","llave":"k1","nota":{"a":[]}}] )",
         uno},
        {R"([["k1","Ana",10,20,[true,false,true]]])", uno},
        {R"([["k1","Ana",10,20,{"control":true,"archivos":false,"portapapeles":true}]])", uno},
        {"[]", std::vector<Acceso>{}},
        {R"([{"llave":"k1","tecnico":"Ana","desde":10,
              "permisos":{"control":true,"archivos":false,"portapapeles":true}}])",
         std::nullopt},  // no "ultimo"
        {R"([{"llave":"k1","tecnico":"Ana","desde":10,"ultimo":20,
              "permisos":{"control":true,"archivos":false}}])",
         std::nullopt},  // no "portapapeles"
        {R"([["k1","Ana",10,20]])", std::nullopt},
        {R"([["k1","Ana",10,20,[true,false,true],1]])", std::nullopt},
        {R"([{"llave":"k1","llave":"k1","tecnico":"Ana","desde":10,"ultimo":20,
              "permisos":{"control":true,"archivos":false,"portapapeles":true}}])",
         std::nullopt},
        {R"([{"llave":"k1","tecnico":"Ana","desde":-10,"ultimo":20,
              "permisos":{"control":true,"archivos":false,"portapapeles":true}}])",
         std::nullopt},
        {R"([{"llave":"k1","tecnico":"Ana","desde":10,"ultimo":20,
              "permisos":{"control":1,"archivos":false,"portapapeles":true}}])",
         std::nullopt},
        {R"({"llave":"k1","tecnico":"Ana","desde":10,"ultimo":20,
             "permisos":{"control":true,"archivos":false,"portapapeles":true}})",
         std::nullopt},  // an object instead of an array
        {"[] []", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        auto r = interpretar_accesos(c.texto);
        ASSERT_EQ(r.has_value(), c.esperado.has_value()) << (r ? "" : r.error().mostrar());
        if (r) {
            EXPECT_EQ(*r, *c.esperado);
        }
    }
}

TEST(Accesos, EscrituraConElFormatoDelArchivo) {
    EXPECT_EQ(texto_accesos({}), "[]");
    const std::vector<Acceso> dos = {Acceso{"k1", "Ana", 10, 20, {true, false, true}},
                                     Acceso{"k2", "Luis \"L\"", 1, 1, {false, true, false}}};
    EXPECT_EQ(texto_accesos(dos), R"([
  {
    "llave": "k1",
    "tecnico": "Ana",
    "desde": 10,
    "ultimo": 20,
    "permisos": {
      "control": true,
      "archivos": false,
      "portapapeles": true
    }
  },
  {
    "llave": "k2",
    "tecnico": "Luis \"L\"",
    "desde": 1,
    "ultimo": 1,
    "permisos": {
      "control": false,
      "archivos": true,
      "portapapeles": false
    }
  }
])");
    EXPECT_EQ(*interpretar_accesos(texto_accesos(dos)), dos);
}

TEST(Accesos, RecordarDosVecesDejaUnaEntradaAlFinal) {
    prueba::EntornoAislado entorno;
    std::vector<Acceso> lista = {acceso("a", "Ana", 1), acceso("b", "Beto", 2), acceso("c", "Carla", 3)};
    EXPECT_TRUE(recordar_acceso(lista, acceso("a", "Ana", 50, {false, true, false})));
    ASSERT_EQ(lista.size(), 3u);
    EXPECT_EQ(lista[0].llave, "b");
    EXPECT_EQ(lista[1].llave, "c");
    EXPECT_EQ(lista[2], acceso("a", "Ana", 50, {false, true, false}));
    EXPECT_EQ(cargar_accesos(), lista);
}

TEST(Accesos, QuitarReescribeAunqueNoHayaCambio) {
    prueba::EntornoAislado entorno;
    std::vector<Acceso> lista = {acceso("a", "Ana", 1), acceso("b", "Beto", 2), acceso("a", "Ana", 3)};
    EXPECT_TRUE(quitar_acceso(lista, "a"));
    ASSERT_EQ(lista.size(), 1u);
    EXPECT_EQ(lista[0].llave, "b");
    EXPECT_EQ(cargar_accesos(), lista);

    fs::remove(entorno.datos() / "accesos.json");
    EXPECT_TRUE(quitar_acceso(lista, "nadie"));
    EXPECT_EQ(cargar_accesos(), lista);
    EXPECT_TRUE(quitar_acceso(lista, "b"));
    EXPECT_EQ(prueba::leer(entorno.datos() / "accesos.json"), "[]");
}

// A removal that does not reach the disk says so, and the old file stays whole.
TEST(Accesos, QuitarDiceCuandoNoSeEscribio) {
    prueba::EntornoAislado entorno;
    std::vector<Acceso> lista;
    for (int i = 0; i < 50; ++i) lista.push_back(acceso("llave-" + std::to_string(i), "Técnico", i));
    ASSERT_TRUE(guardar_accesos(lista));
    const std::string antes = prueba::leer(entorno.datos() / "accesos.json");
    {
        prueba::LimiteArchivo limite(1024);
        EXPECT_FALSE(quitar_acceso(lista, "llave-0"));
    }
    EXPECT_EQ(lista.size(), 49u);  // the list in memory keeps the change
    EXPECT_EQ(prueba::leer(entorno.datos() / "accesos.json"), antes);
    EXPECT_EQ(cargar_accesos().size(), 50u);
}

TEST(Accesos, BuscarPorLaDireccionExacta) {
    LlavePublica k{};
    k[5] = 77;
    const std::string dir = direccion_de_llave(k);
    std::string mayusculas = dir;
    for (auto& c : mayusculas) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<Acceso> lista = {acceso(mayusculas, "Mayúsculas", 1), acceso("otra", "Otra", 2),
                                       acceso(dir, "Primero", 3), acceso(dir, "Segundo", 4)};
    auto a = buscar_acceso(lista, k);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->tecnico, "Primero");
    EXPECT_FALSE(buscar_acceso(lista, LlavePublica{}));
}

TEST(Accesos, ArchivoDanadoOModoCaptura) {
    prueba::EntornoAislado entorno;
    EXPECT_TRUE(cargar_accesos().empty());  // no file
    prueba::escribir(entorno.datos() / "accesos.json", R"([["k","Ana",1,1,[true,true,true]], 5])");
    EXPECT_TRUE(cargar_accesos().empty());  // one bad entry loses them all

    const std::string bueno = R"([["k","Ana",1,1,[true,true,true]]])";
    prueba::escribir(entorno.datos() / "accesos.json", bueno);
    EXPECT_EQ(cargar_accesos().size(), 1u);
    entorno.modo_captura("/tmp/x.png");
    EXPECT_TRUE(cargar_accesos().empty());
    std::vector<Acceso> lista = {acceso("z", "Z", 1)};
    EXPECT_TRUE(guardar_accesos(lista));
    EXPECT_TRUE(quitar_acceso(lista, "z"));
    EXPECT_EQ(prueba::leer(entorno.datos() / "accesos.json"), bueno);
}
