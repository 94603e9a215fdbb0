// Guessers who know the code, with real endpoints through the real relay
// server on loopback: many fresh identities trying wrong keys at once must not
// keep the real technician out, and one identity still locks after five.
#include "apoyo/atacantes.hpp"
#include "apoyo/dos_equipos.hpp"
#include "apoyo/entorno.hpp"
#include "apoyo/relevo_prueba.hpp"
#include "asincronia/limite.hpp"
#include "nodo/nodo.hpp"
#include "proto/marco.hpp"
#include "red/entrante.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

using namespace brinvel;
using namespace prueba;
namespace asio = boost::asio;

namespace {

constexpr int IDENTIDADES = 20;
constexpr int INTENTOS_POR_IDENTIDAD = 5;
// How long the test waits for things a loaded machine may be slow to do; how
// soon the request shows is measured in bench/entrantes.cpp.
constexpr auto PLAZO_GENEROSO = std::chrono::seconds(120);

// One scripted greeting, dialled again while the endpoint refuses it for
// having too many connections without a greeting, as a guesser would.
asio::awaitable<std::string> intentar_clave(std::shared_ptr<nodo::Nodo> n, LlavePublica destino, std::string clave) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        auto intento = probar_clave_una_vez(n, destino, clave);
        std::string r = co_await std::move(intento);
        if (!r.starts_with(SIN_CONEXION) || std::chrono::steady_clock::now() > fin) co_return r;
        asio::steady_timer pausa(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
        co_await pausa.async_wait(asio::use_awaitable);
    }
}

class BloqueoRelevo : public ::testing::Test {
protected:
    EntornoAislado aislado;
    Runtime rt{4};
    std::unique_ptr<ServidorRelevo> relevo = servidor_relevo(certificados());
    Equipo equipo;
    Equipo tecnico;
    std::vector<std::shared_ptr<nodo::Nodo>> adivinos;

    void SetUp() override {
        ASSERT_TRUE(relevo);
        auto t = tiempos_cortos();
        t.clave_incorrecta = std::chrono::milliseconds(1500);  // the product's wait
        for (Equipo* e : {&equipo, &tecnico}) {
            auto n = nodo_en_relevo(rt.ejecutor(), e->secreto(), *relevo, certificados(), true);
            ASSERT_TRUE(n) << n.error().mostrar();
            e->real = *n;
            e->arrancar(rt, t);
        }
        for (int i = 0; i < IDENTIDADES; ++i) {
            auto n = nodo_en_relevo(rt.ejecutor(), secreto_nuevo(), *relevo, certificados(), true);
            ASSERT_TRUE(n) << n.error().mostrar();
            adivinos.push_back(*n);
        }
        ASSERT_TRUE(esperar_que(
            [&] {
                if (!equipo.leer([](Estado& e) { return e.equipo.en_linea == 1; })) return false;
                if (!tecnico.leer([](Estado& e) { return e.equipo.en_linea == 1; })) return false;
                for (auto& a : adivinos)
                    if (!a->en_linea()) return false;
                return true;
            },
            std::chrono::seconds(30)));
    }
    ~BloqueoRelevo() override {
        for (auto& a : adivinos) correr(rt, con_limite(std::chrono::seconds(5), a->cerrar()));
        for (auto* e : {&equipo, &tecnico})
            if (e->real) correr(rt, con_limite(std::chrono::seconds(5), e->real->cerrar()));
        rt.detener();
        relevo->detener();
    }

    std::string clave() {
        return equipo.leer([](Estado& e) { return e.equipo.clave; });
    }
};

}  // namespace

TEST_F(BloqueoRelevo, VeinteIdentidadesNoDejanFueraAlTecnico) {
    const std::string incorrecta = clave() == "AAAAAA" ? "BBBBBB" : "AAAAAA";
    const size_t claves_antes = equipo.claves().size();

    std::vector<std::future<std::string>> respuestas;
    for (auto& a : adivinos)
        for (int k = 0; k < INTENTOS_POR_IDENTIDAD; ++k)
            respuestas.push_back(
                asio::co_spawn(rt.ejecutor(), intentar_clave(a, equipo.llave.publica(), incorrecta), asio::use_future));
    // The guessing is under way: wrong keys are being counted.
    ASSERT_TRUE(esperar_que([&] { return equipo.leer([](Estado& e) { return e.equipo.intentos.size() >= 3; }); }, 30s));

    // The request is shown while the guessers are still waiting for answers:
    // it did not queue behind them.
    auto contestadas = [&] {
        return std::count_if(respuestas.begin(), respuestas.end(),
                             [](auto& r) { return r.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    };
    long contestadas_al_verla = -1;
    auto t = tecnico.conectar(rt, equipo.direccion(), clave());
    const bool vista = esperar_que(
        [&] {
            if (equipo.vistas().empty()) return false;
            contestadas_al_verla = contestadas();
            return true;
        },
        PLAZO_GENEROSO);
    ASSERT_TRUE(vista) << "la solicitud del técnico nunca se mostró; la clave cambió "
                       << equipo.claves().size() - claves_antes << " veces";
    std::printf("solicitud del técnico mostrada con %ld de %zu intentos contestados\n", contestadas_al_verla,
                respuestas.size());
    EXPECT_LT(contestadas_al_verla, static_cast<long>(respuestas.size())) << "la solicitud esperó a los adivinos";

    std::vector<std::string> textos;
    for (auto& r : respuestas) {
        ASSERT_EQ(r.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        textos.push_back(r.get());
    }
    const std::string bloqueo_5 = texto_demasiados_intentos(5);
    for (int a = 0; a < IDENTIDADES; ++a) {
        int incorrectas = 0, bloqueos = 0;
        for (int k = 0; k < INTENTOS_POR_IDENTIDAD; ++k) {
            const auto& x = textos[a * INTENTOS_POR_IDENTIDAD + k];
            incorrectas += x == TEXTO_CLAVE_INCORRECTA;
            bloqueos += x == bloqueo_5;
        }
        EXPECT_EQ(incorrectas, 4) << "identidad " << a << ": " << textos[a * INTENTOS_POR_IDENTIDAD];
        EXPECT_EQ(bloqueos, 1) << "identidad " << a;
    }
    const size_t cambios = equipo.claves().size() - claves_antes;
    std::printf("la clave cambió %zu veces\n", cambios);
    EXPECT_LE(cambios, 1u) << "the key the person reads out must stay";
    // A locked identity is refused without counting.
    EXPECT_EQ(correr(rt, intentar_clave(adivinos[0], equipo.llave.publica(), incorrecta), std::chrono::seconds(60)),
              bloqueo_5);
}
