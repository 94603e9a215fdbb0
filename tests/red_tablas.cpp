// The network road's pure rules: key lifetime, lockout, key comparison,
// identities, route texts and reasons, and the incoming slot's reservation.
#include "nodo/nodo.hpp"
#include "red/clave.hpp"
#include "red/entrante.hpp"
#include "red/intentos.hpp"
#include "red/ruta.hpp"

#include <gtest/gtest.h>

using namespace brinvel;
using namespace std::chrono_literals;

namespace {

const Instante T0 = Instante{} + 1000000s;

LlavePublica llave_n(uint8_t n) {
    LlavePublica l;
    l.fill(n);
    return l;
}

nodo::Caminos directo(std::string ip, std::chrono::nanoseconds rtt = 1ms) {
    nodo::Caminos c;
    c.elegido = nodo::Camino{true, rtt, boost::asio::ip::make_address(ip)};
    c.todos = {*c.elegido};
    return c;
}

nodo::Caminos por_relevo(std::chrono::nanoseconds rtt = 20ms) {
    nodo::Caminos c;
    c.elegido = nodo::Camino{false, rtt, std::nullopt};
    c.todos = {*c.elegido};
    return c;
}

}  // namespace

TEST(ClaveVigencia, TiempoRestante) {
    struct Caso {
        std::optional<std::chrono::nanoseconds> edad;  // none: no instant
        std::chrono::nanoseconds esperado;
    };
    const Caso casos[] = {
        {599s, 1s}, {600s, 0s}, {601s, 0s}, {std::nullopt, 0s}, {-5s, 600s}, {599500ms, 500ms},
    };
    for (const auto& c : casos) {
        std::optional<Instante> creada;
        if (c.edad) creada = T0 - *c.edad;
        EXPECT_EQ(tiempo_restante_clave(creada, T0), c.esperado) << (c.edad ? c.edad->count() : -1);
    }
}

TEST(Bloqueo, MinutosRedondeadosHaciaArriba) {
    const struct {
        std::chrono::milliseconds resto;
        uint64_t minutos;
    } casos[] = {{299900ms, 5}, {240500ms, 4}, {900ms, 0}, {60000ms, 1}, {60999ms, 1}, {61000ms, 2}};
    for (const auto& c : casos) {
        MapaIntentos m;
        m["llave:x"].bloqueado_hasta = T0 + c.resto;
        EXPECT_EQ(minutos_bloqueo(m, {"llave:x"}, T0), c.minutos) << c.resto.count();
    }
    MapaIntentos m;
    m["llave:x"].bloqueado_hasta = T0;  // runs out now: not locked
    EXPECT_EQ(minutos_bloqueo(m, {"llave:x"}, T0), std::nullopt);
}

TEST(Bloqueo, QuintoFalloBloqueaYElSiguienteNivelDuplica) {
    MapaIntentos m;
    const std::vector<std::string> ids{"llave:a"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(registrar_clave_incorrecta(m, ids, T0), std::nullopt);
    EXPECT_EQ(registrar_clave_incorrecta(m, ids, T0), 300s);
    EXPECT_EQ(minutos_bloqueo(m, ids, T0), 5u);
    EXPECT_EQ(m["llave:a"].fallos, 0u);
    EXPECT_EQ(m["llave:a"].nivel, 1u);
    // After the lock ran out, five more lock for twice as long.
    const Instante luego = T0 + 301s;
    EXPECT_EQ(minutos_bloqueo(m, ids, luego), std::nullopt);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(registrar_clave_incorrecta(m, ids, luego), std::nullopt);
    EXPECT_EQ(registrar_clave_incorrecta(m, ids, luego), 600s);
    EXPECT_EQ(minutos_bloqueo(m, ids, luego), 10u);
}

TEST(Bloqueo, ClaveCorrectaOlvidaAmbosRegistros) {
    MapaIntentos m;
    const std::vector<std::string> ids{"llave:a", "ip:10.0.0.1"};
    for (int i = 0; i < 4; ++i) registrar_clave_incorrecta(m, ids, T0);
    for (const auto& id : ids) m.erase(id);  // what the right key does
    for (int i = 0; i < 4; ++i) EXPECT_EQ(registrar_clave_incorrecta(m, ids, T0), std::nullopt);
    EXPECT_EQ(minutos_bloqueo(m, ids, T0), std::nullopt);
}

TEST(Bloqueo, LaRespuestaNombraElBloqueoMasLargo) {
    MapaIntentos m;
    m["llave:a"] = Intentos{T0 + 300s, T0, 0, 1};
    m["ip:10.0.0.1"] = Intentos{T0 + 900s, T0, 0, 3};
    EXPECT_EQ(minutos_bloqueo(m, {"llave:a", "ip:10.0.0.1"}, T0), 15u);
    // The bookkeeping also reports the longest lock it set.
    MapaIntentos n;
    n["llave:a"] = Intentos{std::nullopt, T0, 4, 0};
    n["ip:10.0.0.1"] = Intentos{std::nullopt, T0, 4, 2};
    EXPECT_EQ(registrar_clave_incorrecta(n, {"llave:a", "ip:10.0.0.1"}, T0), 900s);
}

TEST(Bloqueo, PodaSoloPorEncimaDelMaximo) {
    auto lleno = [](size_t n) {
        MapaIntentos m;
        for (size_t i = 0; i < n; ++i) m["llave:" + std::to_string(i)] = Intentos{std::nullopt, T0 - 2h, 1, 0};
        return m;
    };
    MapaIntentos m = lleno(MAXIMO_REGISTROS_INTENTOS);
    podar_intentos(m, T0);
    EXPECT_EQ(m.size(), MAXIMO_REGISTROS_INTENTOS);

    m = lleno(MAXIMO_REGISTROS_INTENTOS + 1);
    m["llave:0"].bloqueado_hasta = T0 + 10s;   // locked: stays
    m["llave:1"].ultimo_fallo = T0 - 3599s;    // recent failure: stays
    m["llave:2"].ultimo_fallo = T0 - 3600s;    // an hour old: goes
    m["llave:3"].bloqueado_hasta = T0 - 1s;    // lock ran out, old failure: goes
    m["llave:4"].ultimo_fallo = std::nullopt;  // no failure: goes
    // The bookkeeping prunes before it counts the new failure.
    registrar_clave_incorrecta(m, {"llave:nueva"}, T0);
    EXPECT_EQ(m.size(), 3u);
    EXPECT_TRUE(m.contains("llave:0"));
    EXPECT_TRUE(m.contains("llave:1"));
    EXPECT_TRUE(m.contains("llave:nueva"));
}

TEST(Bloqueo, MilClavesEquivocadasDeTodosCambianLaClave) {
    FallosDeClave f;
    for (uint32_t i = 1; i < FALLOS_PARA_CAMBIAR_CLAVE; ++i) ASSERT_FALSE(contar_fallo_de_clave(f, T0)) << i;
    EXPECT_TRUE(contar_fallo_de_clave(f, T0));
    // Counted again from nothing against the same key, and against a new one.
    EXPECT_FALSE(contar_fallo_de_clave(f, T0));
    for (uint32_t i = 1; i < FALLOS_PARA_CAMBIAR_CLAVE - 1; ++i) contar_fallo_de_clave(f, T0);
    EXPECT_FALSE(contar_fallo_de_clave(f, T0 + 1s)) << "a new key starts the count again";
    EXPECT_EQ(f.fallos, 1u);
}

TEST(Bloqueo, RespuestasEquivocadasAlRitmoGlobal) {
    Instante siguiente{};
    // {checked at, answer no sooner than}
    const std::pair<Instante, Instante> casos[] = {
        {T0, T0 + 1500ms},          // alone: the wrong-key wait
        {T0, T0 + 1600ms},          // at once after: one interval later
        {T0 + 100ms, T0 + 1700ms},  // paced, not queued behind a lock
        {T0 + 10s, T0 + 11500ms},   // after a pause: the wait alone again
    };
    for (const auto& [ahora, turno] : casos) EXPECT_EQ(turno_de_respuesta(siguiente, ahora, 1500ms, 100ms), turno);
    // A flood never makes an answer wait longer than the bound.
    Instante ultimo{};
    for (int i = 0; i < 1000; ++i) ultimo = turno_de_respuesta(siguiente, T0 + 20s, 1500ms, 100ms);
    EXPECT_EQ(ultimo, T0 + 20s + ESPERA_MAXIMA_RESPUESTA);
}

// A flood of wrong keys checked at once does not hold back the answer to a
// technician's typo checked in the middle of it.
TEST(Bloqueo, UnaEquivocacionHonestaSeContestaProntoEnPlenoAtaque) {
    Instante siguiente{};
    for (int i = 0; i < 1000; ++i) turno_de_respuesta(siguiente, T0, 1500ms, 100ms);
    const Instante honesta = T0 + 5s;
    // The wait the pacing chose for it, not the time a loaded machine takes.
    static_assert(ESPERA_MAXIMA_RESPUESTA <= 3s, "a typo is answered within 3 s");
    EXPECT_LE(turno_de_respuesta(siguiente, honesta, 1500ms, 100ms) - honesta, ESPERA_MAXIMA_RESPUESTA);
}

// Locks within one interval make one notice at once and one gathered notice
// after it; a lock after a quiet interval is told at once again.
TEST(Bloqueo, AvisosDeBloqueoJuntos) {
    AvisosBloqueo a;
    auto primero = contar_bloqueo(a, T0, 5, 60s);
    ASSERT_TRUE(primero);
    EXPECT_EQ(primero->cuantos, 1u);
    EXPECT_EQ(contar_bloqueo(a, T0 + 1s, 10, 60s), std::nullopt);
    EXPECT_EQ(contar_bloqueo(a, T0 + 2s, 5, 60s), std::nullopt);
    EXPECT_TRUE(a.resumen_pendiente);
    auto juntos = bloqueos_callados(a, T0 + 60s);
    EXPECT_EQ(juntos.cuantos, 2u);
    EXPECT_EQ(juntos.minutos, 10u);
    EXPECT_EQ(contar_bloqueo(a, T0 + 90s, 5, 60s), std::nullopt) << "within the interval of the gathered notice";
    EXPECT_EQ(bloqueos_callados(a, T0 + 120s).cuantos, 1u);
    auto despues = contar_bloqueo(a, T0 + 200s, 15, 60s);
    ASSERT_TRUE(despues);
    EXPECT_EQ(despues->minutos, 15u);
}

TEST(Clave, Comparacion) {
    const struct {
        std::string guardada, tecleada;
        bool igual;
    } casos[] = {
        {"Ab3xYz", "Ab3xYz", true},
        {"Ab3xYz", " \u00a0Ab3xYz\u3000\t", true},  // NBSP and ideographic space around it
        {"Ab3xYz", "ab3xyz", false},                // case matters
        {" Ab3xYz", "Ab3xYz", false},               // the stored key is not trimmed
        {"Ab3xYz", "Ab3xY", false},
        {"Ab3xYz", "Ab3xYzz", false},
        {"Ab3xYz", "Ab3x Yz", false},
    };
    for (const auto& c : casos) EXPECT_EQ(comparar_clave(c.guardada, c.tecleada), c.igual) << c.tecleada;
}

TEST(Identidades, LlaveSiempreIpSoloPorCaminoDirecto) {
    const LlavePublica k = llave_n(0xab);
    std::string esperado_llave = "llave:";
    for (int i = 0; i < 32; ++i) esperado_llave += "ab";
    const struct {
        nodo::Caminos caminos;
        std::vector<std::string> ids;
    } casos[] = {
        {por_relevo(), {esperado_llave}},
        {nodo::Caminos{}, {esperado_llave}},
        {directo("192.0.2.7"), {esperado_llave, "ip:192.0.2.7"}},
        {directo("2001:db8::7"), {esperado_llave, "ip:2001:db8::7"}},
        {directo("::ffff:192.0.2.9"), {esperado_llave, "ip:192.0.2.9"}},
    };
    for (const auto& c : casos) EXPECT_EQ(identidades(k, c.caminos), c.ids);
}

TEST(Ruta, Textos) {
    EXPECT_EQ(texto_ruta(directo("192.0.2.1", std::chrono::nanoseconds(1999900))), "Directa P2P · 1 ms");
    EXPECT_EQ(texto_ruta(por_relevo(42ms)), "Por relevo cifrado · 42 ms (buscando directa)");
    EXPECT_EQ(texto_ruta(nodo::Caminos{}), "Estableciendo ruta…");
}

TEST(Ruta, InformeDeLaRed) {
    EXPECT_EQ(informe_red(std::nullopt), InformeRed{});
    nodo::InformeRedNodo i;
    i.udp_v6 = true;
    i.ipv6_global = true;
    i.mapeo_varia_v6 = true;
    EXPECT_EQ(informe_red(i), (InformeRed{true, true, true, true, false}));
    nodo::InformeRedNodo j;
    j.mapeo_varia_v4 = false;  // measured not strict; v6 not measured
    EXPECT_EQ(informe_red(j), (InformeRed{true, false, false, false, false}));
}

TEST(Ruta, MotivoDelRelevo) {
    const InformeRed vacio{};
    const InformeRed bien{true, true, false, false, false};
    const InformeRed sin_udp{true, false, false, false, false};
    const InformeRed estricto{true, true, false, true, false};
    const InformeRed estricto_v6{true, true, true, true, false};
    const InformeRed firewall{true, true, false, false, true};
    const std::string ROUTERS = "Los routers todavía no dejan pasar la conexión directa; se sigue intentando.";
    const struct {
        InformeRed propio;
        std::optional<InformeRed> remoto;
        std::string texto;
    } casos[] = {
        {vacio, std::nullopt, ROUTERS},
        {bien, bien, ROUTERS},
        {sin_udp, firewall, "Ana: el Firewall de Windows bloquea a Brinvel. Permítalo para conectar directo."},
        {firewall, std::nullopt,
         "Este equipo: el Firewall de Windows bloquea a Brinvel. Permítalo para conectar directo."},
        {sin_udp, sin_udp,
         "Este equipo: su red no deja pasar UDP (firewall de empresa o antivirus). Así sólo se puede por relevo."},
        {estricto, sin_udp,
         "Ana: su red no deja pasar UDP (firewall de empresa o antivirus). Así sólo se puede por relevo."},
        {vacio, InformeRed{false, false, false, false, false}, ROUTERS},  // no report: UDP not judged
        {estricto, estricto,
         "Los dos equipos están detrás de un NAT estricto (red de celular o CGNAT del proveedor): entre ellos no "
         "se puede abrir camino directo."},
        {estricto, bien,
         "Este equipo está detrás de un NAT estricto (red de celular o CGNAT del proveedor); puede impedir el "
         "camino directo."},
        {estricto, std::nullopt,
         "Este equipo está detrás de un NAT estricto (red de celular o CGNAT del proveedor); puede impedir el "
         "camino directo."},
        {bien, estricto,
         "Ana está detrás de un NAT estricto (red de celular o CGNAT del proveedor); puede impedir el camino "
         "directo."},
        {estricto_v6, estricto_v6, ROUTERS},  // a global IPv6 address is not strict
    };
    for (const auto& c : casos) EXPECT_EQ(motivo_relevo(c.propio, c.remoto, "Ana"), c.texto);
}

TEST(Reserva, ComprobarYReservarEnUnPaso) {
    for (int mascara = 0; mascara < 8; ++mascara) {
        Estado e;
        if (mascara & 1) e.sesiones.sesion_entrante.emplace();
        if (mascara & 2) e.sesiones.solicitud.emplace();
        if (mascara & 4) e.sesiones.reserva_entrante = 999;
        auto t = reservar_entrante(e);
        EXPECT_EQ(t.has_value(), mascara == 0) << mascara;
        if (mascara == 0) {
            EXPECT_EQ(e.sesiones.reserva_entrante, t);
            EXPECT_FALSE(reservar_entrante(e)) << "a second task finds it busy";
        }
    }
    Estado e;
    auto mio = reservar_entrante(e);
    ASSERT_TRUE(mio);
    soltar_reserva(e, *mio + 1);  // not its own: nothing changes
    EXPECT_EQ(e.sesiones.reserva_entrante, mio);
    soltar_reserva(e, *mio);
    EXPECT_FALSE(e.sesiones.reserva_entrante);
    EXPECT_TRUE(reservar_entrante(e));
}
