// Guessers with fresh identities, with real endpoints through the real relay
// server on loopback: one address cannot try keys on a computer faster than
// the relay lets it open connections there, while the same address reaches
// other computers freely; and a crowd of locks is told to the person in a
// few gathered notices, not one each.
#include "apoyo/atacantes.hpp"
#include "apoyo/dos_equipos.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/relevo_prueba.hpp"
#include "asincronia/limite.hpp"
#include "nodo/nodo.hpp"
#include "red/entrante.hpp"

#include <gtest/gtest.h>

#include <future>
#include <regex>

using namespace brinvel;
using namespace prueba;
namespace asio = boost::asio;

namespace {

// Wrong keys the helped computer compared, over every identity.
uint32_t claves_comparadas(Equipo& e) {
    return e.leer([](Estado& s) {
        uint32_t n = 0;
        for (const auto& [id, r] : s.equipo.intentos)
            if (id.starts_with("llave:")) n += r.fallos + 5 * r.nivel;
        return n;
    });
}

// The locks the person was told of: one per single notice, N per gathered one.
struct BloqueosAvisados {
    int avisos = 0;
    int bloqueos = 0;
};
BloqueosAvisados bloqueos_avisados(const Equipo& e) {
    static const std::regex uno("Se bloqueó \\d+ min a un equipo que probó claves equivocadas\\.");
    static const std::regex varios(
        "Se bloquearon (\\d+) equipos que probaron claves equivocadas, hasta por \\d+ min\\.");
    BloqueosAvisados b;
    for (const auto& a : e.avisos()) {
        std::smatch m;
        if (std::regex_match(a, uno)) {
            ++b.avisos;
            ++b.bloqueos;
        } else if (std::regex_match(a, m, varios)) {
            ++b.avisos;
            b.bloqueos += std::stoi(m[1]);
        }
    }
    return b;
}

class ClavesBajoAtaque : public ::testing::Test {
protected:
    EntornoAislado aislado;
    Runtime rt{4};
    std::unique_ptr<ServidorRelevo> relevo;
    Equipo equipo;
    Equipo otro;  // another computer, for the technician at the guessers' address
    Equipo tecnico;
    std::vector<std::shared_ptr<nodo::Nodo>> adivinos;
    std::vector<Equipo*> arrancados;

    void iniciar_relevo(double rafaga, double por_segundo) {
        relevo = servidor_relevo(certificados(), [&](OpcionesRelevo& o) {
            o.aperturas_rafaga = rafaga;
            o.aperturas_por_segundo = por_segundo;
        });
        ASSERT_TRUE(relevo);
    }

    void arrancar(Equipo& e, TiemposRed t) {
        auto n = nodo_en_relevo(rt.ejecutor(), e.secreto(), *relevo, certificados(), true);
        ASSERT_TRUE(n) << n.error().mostrar();
        e.real = *n;
        e.arrancar(rt, t);
        arrancados.push_back(&e);
        ASSERT_TRUE(esperar_que([&] { return e.leer([](Estado& s) { return s.equipo.en_linea == 1; }); }, 30s));
    }

    void sumar_adivinos(int cuantos) {
        for (int i = 0; i < cuantos; ++i) {
            auto n = nodo_en_relevo(rt.ejecutor(), secreto_nuevo(), *relevo, certificados(), true);
            ASSERT_TRUE(n) << n.error().mostrar();
            adivinos.push_back(*n);
        }
        ASSERT_TRUE(esperar_que(
            [&] {
                for (auto& a : adivinos)
                    if (!a->en_linea()) return false;
                return true;
            },
            30s));
    }

    // Every guesser tries `por_adivino` wrong keys on `destino` at once.
    std::vector<std::future<std::string>> adivinar(const LlavePublica& destino, const std::string& incorrecta,
                                                   int por_adivino) {
        std::vector<std::future<std::string>> r;
        for (auto& a : adivinos)
            for (int k = 0; k < por_adivino; ++k)
                r.push_back(
                    asio::co_spawn(rt.ejecutor(), probar_clave_una_vez(a, destino, incorrecta), asio::use_future));
        return r;
    }

    void TearDown() override {
        for (auto& a : adivinos) correr(rt, con_limite(std::chrono::seconds(5), a->cerrar()));
        for (auto* e : arrancados) correr(rt, con_limite(std::chrono::seconds(5), e->real->cerrar()));
        rt.detener();
        if (relevo) relevo->detener();
    }

    std::string clave(Equipo& e) {
        return e.leer([](Estado& s) { return s.equipo.clave; });
    }
};

}  // namespace

// All guessers share one address; the relay lets through no more openings
// towards the computer than its burst (no refill here), so no more keys are
// compared than that, whatever the number of fresh identities. A technician
// at the same address still reaches another computer at once.
TEST_F(ClavesBajoAtaque, UnaDireccionNoPruebaMasClavesQueSusAperturas) {
    constexpr double RAFAGA = 40;
    constexpr int ADIVINOS = 20, POR_ADIVINO = 3;
    iniciar_relevo(RAFAGA, 0);
    arrancar(equipo, tiempos_cortos());
    arrancar(otro, tiempos_cortos());
    arrancar(tecnico, tiempos_cortos());
    sumar_adivinos(ADIVINOS);

    const std::string incorrecta = clave(equipo) == "AAAAAA" ? "BBBBBB" : "AAAAAA";
    auto respuestas = adivinar(equipo.llave.publica(), incorrecta, POR_ADIVINO);
    for (auto& r : respuestas) ASSERT_EQ(r.wait_for(std::chrono::seconds(180)), std::future_status::ready);
    const uint32_t comparadas = claves_comparadas(equipo);
    std::printf("%d claves intentadas desde una dirección, %u comparadas; %llu aperturas frenadas en el relevo\n",
                ADIVINOS * POR_ADIVINO, comparadas,
                static_cast<unsigned long long>(relevo->estadisticas().aperturas_frenadas));
    EXPECT_LE(comparadas, static_cast<uint32_t>(RAFAGA));
    EXPECT_GT(relevo->estadisticas().aperturas_frenadas, 0u);

    auto t = tecnico.conectar(rt, otro.direccion(), clave(otro));
    EXPECT_TRUE(esperar_que([&] { return !otro.vistas().empty(); }, 30s)) << "the same address, another computer";
}

// Many identities locked within the interval make one notice at once and one
// gathered notice after it, which names how many; a technician's typo in the
// middle of it all is still answered.
TEST_F(ClavesBajoAtaque, LosBloqueosSeAvisanJuntos) {
    constexpr int ADIVINOS = 10;
    iniciar_relevo(SIN_FRENO_APERTURAS, 1);
    auto t = tiempos_cortos();
    t.clave_incorrecta = std::chrono::milliseconds(1500);  // the product's pace
    t.avisos_bloqueo = std::chrono::seconds(10);
    arrancar(equipo, t);
    arrancar(tecnico, tiempos_cortos());
    sumar_adivinos(ADIVINOS);

    const std::string incorrecta = clave(equipo) == "AAAAAA" ? "BBBBBB" : "AAAAAA";
    auto respuestas = adivinar(equipo.llave.publica(), incorrecta, 5);
    ASSERT_TRUE(esperar_que([&] { return claves_comparadas(equipo) >= 10; }, 60s));
    // How soon the typo is answered is the pacing's choice (checked against its
    // bound with the pacing alone); here it is answered at all.
    auto tarea = tecnico.conectar(rt, equipo.direccion(), incorrecta, tiempos_cortos(), "Técnico con prisa");
    ASSERT_TRUE(esperar_que([&] { return tecnico.tiene_aviso(TEXTO_CLAVE_INCORRECTA); }, 60s))
        << (tecnico.avisos().empty() ? "" : tecnico.avisos().back());

    for (auto& r : respuestas) ASSERT_EQ(r.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    // Every lock is told, the held-back ones at the latest one interval later.
    EXPECT_TRUE(esperar_que([&] { return bloqueos_avisados(equipo).bloqueos >= ADIVINOS; }, 60s));
    const auto b = bloqueos_avisados(equipo);
    std::printf("%d bloqueos en %d avisos\n", b.bloqueos, b.avisos);
    EXPECT_EQ(b.bloqueos, ADIVINOS);
    EXPECT_LE(b.avisos, ADIVINOS / 2) << "one notice per lock buries the others";
}
