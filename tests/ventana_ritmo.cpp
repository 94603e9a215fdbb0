// When the frame loop draws next: "now" is never delayed, animations are
// paced at 30 frames a second at most, one a second while iconified.
#include "ventana/ritmo.hpp"

#include <gtest/gtest.h>

using namespace brinvel;
using namespace std::chrono_literals;

TEST(Ritmo, ProximoCuadro) {
    const InstanteCuadro t0{std::chrono::seconds(100)};
    struct Caso {
        const char* que;
        std::optional<std::chrono::milliseconds> inmediato, diferido;
        bool minimizada;
        std::optional<std::chrono::milliseconds> esperado;  // from the last frame
    };
    const Caso casos[] = {
        {"nothing asked: sleep", {}, {}, false, {}},
        {"now is drawn at once", 0ms, {}, false, 0ms},
        {"a 16 ms spinner is held to 30 fps", {}, 16ms, false, INTERVALO_ANIMACION},
        {"a later timer keeps its time", {}, 300ms, false, 300ms},
        {"now wins over a paced timer", 5ms, 16ms, false, 5ms},
        {"iconified: timers once a second", {}, 16ms, true, INTERVALO_MINIMIZADA},
        {"iconified: now is still at once", 2ms, 16ms, true, 2ms},
        {"a timer overdue since long ago", {}, -5000ms, false, INTERVALO_ANIMACION},
    };
    for (const Caso& c : casos) {
        PedidosRepintado p;
        if (c.inmediato) p.inmediato = t0 + *c.inmediato;
        if (c.diferido) p.diferido = t0 + *c.diferido;
        const auto r = proximo_cuadro(p, t0, c.minimizada);
        ASSERT_EQ(r.has_value(), c.esperado.has_value()) << c.que;
        if (r) {
            EXPECT_EQ(*r - t0, *c.esperado) << c.que;
        }
    }
}
