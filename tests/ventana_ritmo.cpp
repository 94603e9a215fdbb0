// When the frame loop draws next: "now" is never delayed, animations are
// paced at 30 frames a second at most, one a second while iconified; an
// event is followed by a few settling frames, a timer by none; a frame where
// a new window measures itself stays off screen, never two in a row. The
// pacing is fed instants and events: no window, no clock.
#include "ventana/ritmo.hpp"

#include <gtest/gtest.h>

#include <vector>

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

TEST(Ritmo, DespiertaPorEventoOPorPlazo) {
    const InstanteCuadro t0{std::chrono::seconds(100)};
    struct Caso {
        const char* que;
        bool inmediato;
        std::optional<std::chrono::milliseconds> proximo;  // from t0; nothing: waited for an event
        std::chrono::milliseconds despierto;               // from t0
        bool asienta;
    };
    const Caso casos[] = {
        {"waited for an event alone", false, {}, 500ms, true},
        {"woken at its own deadline: a timer's frame", false, 34ms, 34ms, false},
        {"woken late by its deadline", false, 34ms, 80ms, false},
        {"woken a little early by its deadline", false, 34ms, 32ms, false},
        {"woken well before the deadline: an event", false, 34ms, 10ms, true},
        {"a repaint asked now", true, 0ms, 0ms, true},
        {"now asked beside a timer, woken at the deadline", true, 34ms, 34ms, true},
    };
    for (const Caso& c : casos) {
        PedidosRepintado p;
        if (c.inmediato) p.inmediato = t0;
        std::optional<InstanteCuadro> proximo;
        if (c.proximo) proximo = t0 + *c.proximo;
        EXPECT_EQ(despertar_asienta(p, proximo, t0 + c.despierto), c.asienta) << c.que;
    }
}

// Frames in a row, each as the loop saw it, and after each whether the
// pacing asks for a settling frame.
TEST(Ritmo, CuadrosQueAsientan) {
    struct Cuadro {
        bool asentar, con_entrada, interfaz_cambio, por_mostrarse;
    };
    constexpr Cuadro TIMER{false, false, true, false};  // an animation's frame
    constexpr Cuadro CLIC{true, true, true, false};     // input woke it
    constexpr Cuadro OBRA{true, false, false, false};   // work woke it; nothing moved
    constexpr Cuadro OBRA_MUEVE{true, false, true, false};
    constexpr Cuadro OBRA_POR_MOSTRAR{true, false, false, true};
    struct Caso {
        const char* que;
        std::vector<Cuadro> cuadros;
        std::vector<bool> pide;
    };
    const Caso casos[] = {
        {"a timer's frame asks for nothing", {TIMER, TIMER}, {false, false}},
        {"a click: three settling frames, then none", {CLIC, TIMER, TIMER, TIMER}, {true, true, true, false}},
        {"a second click starts the count again",
         {CLIC, TIMER, CLIC, TIMER, TIMER, TIMER},
         {true, true, true, true, true, false}},
        {"work near input still settles", {CLIC, OBRA, OBRA, OBRA}, {true, true, true, true}},
        {"work far from input that moves nothing stops settling",
         {OBRA, OBRA, OBRA, OBRA, OBRA},
         {true, true, true, false, false}},
        {"work that moves the interface keeps settling",
         {OBRA, OBRA, OBRA, OBRA_MUEVE, OBRA_MUEVE},
         {true, true, true, true, true}},
        {"a window still to show keeps settling", {OBRA, OBRA, OBRA, OBRA_POR_MOSTRAR}, {true, true, true, true}},
        {"settling stopped is not resumed by a timer",
         {OBRA, OBRA, OBRA, OBRA, TIMER},
         {true, true, true, false, false}},
    };
    const InstanteCuadro t0{std::chrono::seconds(100)};
    for (const Caso& c : casos) {
        RitmoVentana r(t0);
        std::vector<bool> pide;
        for (size_t i = 0; i < c.cuadros.size(); ++i) {
            const Cuadro& k = c.cuadros[i];
            pide.push_back(r.terminar(
                {t0 + INTERVALO_ANIMACION * int(i + 1), k.asentar, k.con_entrada, k.interfaz_cambio, k.por_mostrarse}));
        }
        EXPECT_EQ(pide, c.pide) << c.que;
    }
}

// The first frame starts at once; the next waits unless the one before was
// kept off screen, applied window commands or left events behind. The
// pacing counts from the instant the last frame was done.
TEST(Ritmo, SinEsperarYUltimoCuadro) {
    const InstanteCuadro t0{std::chrono::seconds(100)};
    RitmoVentana r(t0);
    EXPECT_TRUE(r.sin_esperar());
    EXPECT_EQ(r.ultimo_cuadro(), t0);
    EXPECT_FALSE(r.primer_cuadro_hecho());

    r.terminar({t0 + 5ms});
    EXPECT_FALSE(r.sin_esperar());
    EXPECT_EQ(r.ultimo_cuadro(), t0 + 5ms);
    EXPECT_TRUE(r.primer_cuadro_hecho());

    r.seguir_sin_esperar();
    EXPECT_TRUE(r.sin_esperar());
    r.terminar({t0 + 9ms});
    EXPECT_FALSE(r.sin_esperar());

    ASSERT_TRUE(r.sin_presentar(true));
    r.terminar({t0 + 12ms});
    EXPECT_TRUE(r.sin_esperar());
    EXPECT_EQ(r.ultimo_cuadro(), t0 + 12ms);
}

// A frame where a new window measures itself stays off screen, but never
// two in a row: a window that keeps measuring is shown anyway.
TEST(Ritmo, SinPresentarNuncaDosSeguidos) {
    struct Caso {
        const char* que;
        std::vector<bool> midiendose, sin_presentar;
    };
    const Caso casos[] = {
        {"nothing measuring: every frame shown", {false, false}, {false, false}},
        {"one frame measuring", {false, true, false}, {false, true, false}},
        {"measuring on and on: every other frame", {true, true, true, true}, {true, false, true, false}},
        {"measuring again after a shown frame", {true, false, true}, {true, false, true}},
    };
    for (const Caso& c : casos) {
        RitmoVentana r(InstanteCuadro{});
        std::vector<bool> visto;
        for (bool m : c.midiendose) visto.push_back(r.sin_presentar(m));
        EXPECT_EQ(visto, c.sin_presentar) << c.que;
    }
}

// The backend reads the window again in a frame with events and in the one
// after it (which consumes the last click), and not after that.
TEST(Ritmo, ReleerVentanaTrasEventos) {
    struct Caso {
        const char* que;
        std::vector<bool> con_eventos, releer;
    };
    const Caso casos[] = {
        {"the first frames read it", {false, false, false}, {true, false, false}},
        {"an event and the frame after it", {false, true, false, false}, {true, true, true, false}},
        {"events in a row, then two frames without", {true, true, false, false}, {true, true, true, false}},
        {"events every other frame", {true, false, true, false, false}, {true, true, true, true, false}},
    };
    for (const Caso& c : casos) {
        RitmoVentana r(InstanteCuadro{});
        std::vector<bool> visto;
        for (bool e : c.con_eventos) visto.push_back(r.releer_ventana(e));
        EXPECT_EQ(visto, c.releer) << c.que;
    }
}

// The toolkit's frame time: nothing on the first frame, then the step from
// the one before, never zero or less.
TEST(Ritmo, PasoDelTiempo) {
    struct Caso {
        const char* que;
        std::vector<double> tiempos;
        std::vector<std::optional<float>> pasos;
    };
    const Caso casos[] = {
        {"first frame: nothing; then the step", {1.0, 1.5, 1.75}, {std::nullopt, 0.5f, 0.25f}},
        {"two frames at one instant", {2.0, 2.0}, {std::nullopt, float(PASO_MINIMO_S)}},
        {"a clock read out of order", {3.0, 2.5}, {std::nullopt, float(PASO_MINIMO_S)}},
    };
    for (const Caso& c : casos) {
        RitmoVentana r(InstanteCuadro{});
        std::vector<std::optional<float>> visto;
        for (double t : c.tiempos) visto.push_back(r.paso(t));
        EXPECT_EQ(visto, c.pasos) << c.que;
    }
}
