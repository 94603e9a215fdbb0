// The places the helped computer keeps for connections that have not greeted
// yet, against peers that hold them, with real endpoints through the real
// relay server on loopback: one peer's many connections leave room for
// another, a connection gives its place up once it greets, and a technician
// turned away for lack of room is told so.
#include "apoyo/atacantes.hpp"
#include "apoyo/dos_equipos.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/relevo_prueba.hpp"
#include "asincronia/limite.hpp"
#include "nodo/nodo.hpp"
#include "red/conectar.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

using namespace brinvel;
using namespace prueba;
namespace asio = boost::asio;

namespace {

// Few places, so that a handful of connections fill them, and a greeting
// deadline far beyond the test, so that none frees itself meanwhile.
constexpr size_t PLAZAS = 4;
constexpr auto PLAZO_LARGO = std::chrono::seconds(300);

class EntrantesPorPar : public ::testing::Test {
protected:
    EntornoAislado aislado;
    Runtime rt{4};
    std::unique_ptr<ServidorRelevo> relevo = servidor_relevo(certificados());
    Equipo equipo;
    Equipo tecnico;
    std::vector<std::shared_ptr<nodo::Nodo>> otros;
    std::shared_ptr<std::atomic<bool>> fin = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::future<void>> ocupantes;

    Resultado<std::shared_ptr<nodo::Nodo>> nodo(const nodo::Secreto& s, size_t plazas = PLAZAS) {
        nodo::OpcionesNodo op;
        op.ca_extra = (certificados() / "ca.pem").string();
        op.mapear_puertos = false;
        op.solo_relevo = true;
        op.exigir_saludo = true;
        op.plazas_sin_saludo = plazas;
        op.plazo_saludo = PLAZO_LARGO;
        nodo::DireccionRelevo d{url_relevo(*relevo), relevo->puerto_stun(), relevo->puerto_stun2()};
        return nodo::Nodo::crear(rt.ejecutor(), s, {std::string(ALPN)}, d, op);
    }

    // The helped computer's waits: short, except those for a connection's
    // stream and greeting, which would otherwise free the places held.
    static TiemposRed tiempos_ayudado() {
        auto t = tiempos_cortos();
        t.flujo = PLAZO_LARGO;
        t.saludo = PLAZO_LARGO;
        return t;
    }

    // The helped computer with `plazas` places and `t`; the technician with short waits.
    void arrancar(size_t plazas, TiemposRed t = tiempos_ayudado()) {
        ASSERT_TRUE(relevo);
        auto a = nodo(equipo.secreto(), plazas);
        auto b = nodo(tecnico.secreto());
        ASSERT_TRUE(a && b);
        equipo.real = *a;
        tecnico.real = *b;
        equipo.arrancar(rt, t);
        tecnico.arrancar(rt);
        ASSERT_TRUE(esperar_que(
            [&] {
                return equipo.leer([](Estado& e) { return e.equipo.en_linea == 1; }) &&
                       tecnico.leer([](Estado& e) { return e.equipo.en_linea == 1; });
            },
            30s));
    }

    // Another endpoint, online, that `lazos` loops keep holding connections
    // to the helped computer with; its count of connections held.
    std::shared_ptr<std::atomic<int>> ocupante(int lazos) {
        auto n = nodo(secreto_nuevo());
        EXPECT_TRUE(n);
        if (!n) return nullptr;
        otros.push_back(*n);
        EXPECT_TRUE(esperar_que([&] { return (*n)->en_linea(); }, 30s));
        auto tenidas = std::make_shared<std::atomic<int>>(0);
        for (int i = 0; i < lazos; ++i)
            ocupantes.push_back(asio::co_spawn(rt.ejecutor(), ocupar_plazas(*n, equipo.llave.publica(), tenidas, fin),
                                               asio::use_future));
        return tenidas;
    }

    void TearDown() override {
        // Closing the holders' endpoints ends the connections they hold.
        *fin = true;
        for (auto& n : otros) correr(rt, con_limite(std::chrono::seconds(5), n->cerrar()));
        for (auto& o : ocupantes) o.wait();
        for (auto* e : {&equipo, &tecnico})
            if (e->real) correr(rt, con_limite(std::chrono::seconds(5), e->real->cerrar()));
        rt.detener();
        if (relevo) relevo->detener();
    }

    std::string clave() {
        return equipo.leer([](Estado& e) { return e.equipo.clave; });
    }
};

}  // namespace

// One peer dialling over and over holds every place; an honest technician
// still takes one of that peer's and reaches the person.
TEST_F(EntrantesPorPar, UnParQueLasOcupaTodasDejaSitioAOtro) {
    arrancar(PLAZAS);
    auto tenidas = ocupante(3 * PLAZAS);
    ASSERT_TRUE(tenidas);
    ASSERT_TRUE(esperar_que([&] { return *tenidas >= static_cast<int>(PLAZAS); }, 30s));

    auto t = tecnico.conectar(rt, equipo.direccion(), clave());
    const bool vista = esperar_que([&] { return !equipo.vistas().empty(); }, 60s);
    ASSERT_TRUE(vista) << "la solicitud nunca se mostró; avisos del técnico: "
                       << (tecnico.avisos().empty() ? "" : tecnico.avisos().back());
    std::printf("solicitud del técnico mostrada, con el otro par teniendo %d plazas\n", tenidas->load());
    // The holder kept all but the place it gave up.
    EXPECT_GE(*tenidas, static_cast<int>(PLAZAS) - 1);
}

// Peers that hold one place each are equals: a newcomer gets none of theirs,
// and is told that the computer is there but too busy, not that it was not found.
TEST_F(EntrantesPorPar, SinSitioSeDiceQueElEquipoEstaOcupado) {
    arrancar(PLAZAS);
    std::vector<std::shared_ptr<std::atomic<int>>> tenidas;
    for (size_t i = 0; i < PLAZAS; ++i) tenidas.push_back(ocupante(1));
    ASSERT_TRUE(esperar_que(
        [&] {
            for (auto& t : tenidas)
                if (!t || *t < 1) return false;
            return true;
        },
        30s));

    auto t = tecnico.conectar(rt, equipo.direccion(), clave());
    ASSERT_TRUE(esperar_que([&] { return !tecnico.avisos().empty(); }, 60s));
    EXPECT_EQ(tecnico.avisos().back(), TEXTO_EQUIPO_SATURADO);
    EXPECT_TRUE(equipo.vistas().empty());
}

// A technician's connection gives its place up as soon as its greeting is
// read, while the helped computer still looks for a direct path: another
// connection gets that place before the first one's request is shown.
TEST_F(EntrantesPorPar, ElSaludoLiberaLaPlazaAntesDeLaRutaDirecta) {
    auto t = tiempos_ayudado();
    t.ruta_directa = std::chrono::seconds(120);  // over the relay alone, never found
    arrancar(1, t);
    auto c = tecnico.conectar(rt, equipo.direccion(), clave());
    const std::string esperando = "Esperando que la persona del equipo acepte…";
    ASSERT_TRUE(esperar_que(
        [&] {
            auto f = tecnico.fases();
            return std::find(f.begin(), f.end(), esperando) != f.end();
        },
        30s));

    auto tenidas = ocupante(1);
    ASSERT_TRUE(tenidas);
    const bool entro = esperar_que([&] { return *tenidas >= 1; }, 60s);
    EXPECT_TRUE(entro) << "the greeted connection still held the only place";
    EXPECT_TRUE(equipo.vistas().empty()) << "the request came before the look for a direct path ended";
}
