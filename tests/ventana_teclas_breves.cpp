// Keys pressed and let go within one frame's events are held for that frame.
#include "ventana/teclas_breves.hpp"

#include <gtest/gtest.h>

using namespace brinvel;

namespace {

EventoEntrada tecla(int t, int accion) {
    EventoEntrada e;
    e.tipo = EventoEntrada::Tipo::Tecla;
    e.tecla = t;
    e.accion = accion;
    return e;
}

EventoEntrada caracter(char32_t c) {
    EventoEntrada e;
    e.tipo = EventoEntrada::Tipo::Caracter;
    e.caracter = c;
    return e;
}

}  // namespace

TEST(TeclasBreves, SoloLasPulsadasYSoltadasEnElMismoCuadro) {
    constexpr int ENTER = 257, CTRL = 341, V = 86, A = 65;
    struct Caso {
        const char* que;
        std::vector<EventoEntrada> eventos;
        std::vector<int> esperado;
    };
    const Caso casos[] = {
        {"nothing", {}, {}},
        {"a tapped Enter", {tecla(ENTER, 1), tecla(ENTER, 0)}, {ENTER}},
        {"typed text then a tapped Enter",
         {caracter('x'), tecla(A, 1), tecla(A, 0), tecla(ENTER, 1), tecla(ENTER, 0)},
         {A, ENTER}},
        {"a chord tapped at once", {tecla(CTRL, 1), tecla(V, 1), tecla(V, 0), tecla(CTRL, 0)}, {V, CTRL}},
        {"pressed only: the toolkit sees it down", {tecla(ENTER, 1)}, {}},
        {"released only: it was seen down before", {tecla(ENTER, 0)}, {}},
        {"tapped then held again", {tecla(A, 1), tecla(A, 0), tecla(A, 1)}, {}},
        {"held with repeats then released", {tecla(A, 1), tecla(A, 2), tecla(A, 2), tecla(A, 0)}, {A}},
    };
    for (const Caso& c : casos) {
        auto r = teclas_breves(c.eventos);
        std::sort(r.begin(), r.end());
        auto esperado = c.esperado;
        std::sort(esperado.begin(), esperado.end());
        EXPECT_EQ(r, esperado) << c.que;
    }
}

// A Ctrl or Super chord gets a frame of its own, apart from text and from
// keys pressed after it was let go; anything else stays in one frame.
TEST(TeclasBreves, UnAtajoNoCompartePasoConElTexto) {
    constexpr int CTRL = 341, SUPER = 343, SHIFT = 340, A = 65, C = 67, V = 86;
    struct Caso {
        const char* que;
        std::vector<EventoEntrada> eventos;
        size_t cabe;
    };
    const Caso casos[] = {
        {"nothing", {}, 0},
        {"plain typing", {tecla(A, 1), caracter('a'), tecla(A, 0), tecla(C, 1), caracter('c'), tecla(C, 0)}, 6},
        {"Shift for a capital", {tecla(SHIFT, 1), tecla(C, 1), caracter('C'), tecla(C, 0), tecla(SHIFT, 0)}, 5},
        {"a chord alone", {tecla(CTRL, 1), tecla(A, 1), tecla(A, 0), tecla(CTRL, 0)}, 4},
        {"Ctrl held over two letters", {tecla(CTRL, 1), tecla(A, 1), tecla(A, 0), tecla(V, 1), tecla(V, 0)}, 5},
        {"Ctrl+A then a capital",
         {tecla(CTRL, 1), tecla(A, 1), tecla(A, 0), tecla(CTRL, 0), tecla(SHIFT, 1), tecla(C, 1), caracter('C')},
         4},
        {"Ctrl+A then Ctrl+V",
         {tecla(CTRL, 1), tecla(A, 1), tecla(A, 0), tecla(CTRL, 0), tecla(CTRL, 1), tecla(V, 1)},
         4},
        {"text then Ctrl+V", {tecla(A, 1), caracter('a'), tecla(A, 0), tecla(CTRL, 1), tecla(V, 1)}, 3},
        {"Super then text", {tecla(SUPER, 1), tecla(SUPER, 0), caracter('a')}, 2},
        {"a chord's repeats", {tecla(CTRL, 1), tecla(CTRL, 2), tecla(A, 1), tecla(A, 0)}, 4},
    };
    for (const Caso& c : casos) EXPECT_EQ(cabe_en_un_cuadro(c.eventos), c.cabe) << c.que;
}
