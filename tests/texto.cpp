#include "base/texto.hpp"

#include <gtest/gtest.h>

using brinvel::minusculas_texto;
using brinvel::tamano_legible;

TEST(Texto, TamanoLegible) {
    struct Caso {
        uint64_t n;
        const char* texto;
    };
    const Caso casos[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1536, "2 KB"},
        {2560, "2 KB"},
        {1048575, "1024 KB"},
        {1048576, "1.0 MB"},
        {1572864, "1.5 MB"},
        {1073741824, "1.0 GB"},
        {UINT64_MAX, "17179869184.0 GB"},
    };
    for (const auto& c : casos) EXPECT_EQ(tamano_legible(c.n), c.texto) << c.n;
}

TEST(Texto, MinusculasConAcentos) {
    struct Caso {
        const char* entrada;
        const char* salida;
    };
    const Caso casos[] = {
        {"ÁNGEL", "ángel"},
        {"PEÑA", "peña"},
        {"ABC-DEF", "abc-def"},
        {"×÷", "×÷"},  // the multiplication sign has no lower case
        {"ĀĹŁŽŸ", "āĺłžÿ"},
        {"ĸŉ", "ĸŉ"},
        {"日本", "日本"},
        {"a\xFF"
         "B",
         "a\xFF"
         "b"},  // a stray byte stays
    };
    for (const auto& c : casos) EXPECT_EQ(minusculas_texto(c.entrada), c.salida) << c.entrada;
}
