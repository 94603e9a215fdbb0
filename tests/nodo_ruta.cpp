// The control messages between endpoints and the choice of a direct path.
#include "rutas/disco.hpp"
#include "rutas/ruta_par.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

namespace brinvel::nodo {
namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

Secreto secreto(uint8_t n) {
    Secreto s;
    s.fill(n);
    return s;
}

PuntoUdp punto(const char* ip, uint16_t puerto) { return PuntoUdp(ip::make_address(ip), puerto); }

TEST(Disco, CadaMensajeSellaYAbreSoloEntreLosDosPares) {
    CajaDisco a(secreto(1)), b(secreto(2)), c(secreto(3));
    LlamameDisco ll;
    ll.candidatos = {punto("203.0.113.9", 4000), punto("2001:db8::1", 4001), punto("10.0.0.2", 4002)};
    std::vector<MensajeDisco> mensajes = {PingDisco{{1, 2, 3}}, PongDisco{{9}, punto("198.51.100.4", 55555)}, ll};
    for (auto& m : mensajes) {
        auto sellado = a.sellar(b.propia(), m);
        ASSERT_TRUE(es_disco(sellado));
        auto abierto = b.abrir(sellado);
        ASSERT_TRUE(abierto);
        EXPECT_EQ(abierto->first, a.propia());
        EXPECT_EQ(abierto->second, m);
        EXPECT_FALSE(c.abrir(sellado)) << "sealed for B, opened by C";
        EXPECT_FALSE(a.abrir(sellado)) << "the sender's own message comes back";
        // Any flipped bit breaks the seal; a sender key swapped in too.
        for (size_t i = MAGIA_DISCO.size(); i < sellado.size(); i += 7) {
            auto roto = sellado;
            roto[i] ^= 0x10;
            EXPECT_FALSE(b.abrir(roto)) << "byte " << i;
        }
    }
}

// Forged messages from fresh keys each cost the receiver a key computation;
// new keys are taken at a bounded rate, while known senders always get through.
TEST(Disco, LlavesNuevasAUnRitmoAcotadoYLasConocidasSiempre) {
    CajaDisco b(secreto(2)), conocido(secreto(1));
    auto t0 = std::chrono::steady_clock::now();
    auto del_conocido = conocido.sellar(b.propia(), PingDisco{{7}});
    ASSERT_TRUE(b.abrir(del_conocido, t0));

    const size_t rafaga = size_t(MAX_LLAVES_NUEVAS_RAFAGA);
    std::vector<std::vector<uint8_t>> nuevos;
    for (size_t i = 0; i < 2 * rafaga; ++i) {
        Secreto s;
        randombytes_buf(s.data(), s.size());
        nuevos.push_back(CajaDisco(s).sellar(b.propia(), PingDisco{{1}}));
    }
    auto antes = llaves_disco_calculadas_para_pruebas();
    size_t abiertos = 0;
    for (auto& m : nuevos) abiertos += b.abrir(m, t0).has_value();
    EXPECT_EQ(abiertos, rafaga - 1);  // the known sender took one
    EXPECT_EQ(llaves_disco_calculadas_para_pruebas() - antes, rafaga - 1);
    EXPECT_TRUE(b.abrir(del_conocido, t0)) << "a known sender is never refused";

    // Time refills the allowance.
    auto despues = t0 + std::chrono::milliseconds(int(1000 * 10 / LLAVES_NUEVAS_POR_SEGUNDO));
    abiertos = 0;
    for (auto& m : nuevos) abiertos += b.abrir(m, despues).has_value();
    EXPECT_GE(abiertos, rafaga - 1 + 9);
    EXPECT_LE(abiertos, rafaga - 1 + 11);
}

TEST(Disco, ElRemitenteSeLeeSinAbrirNada) {
    CajaDisco a(secreto(1)), b(secreto(2));
    auto antes = llaves_disco_calculadas_para_pruebas();
    auto sellado = a.sellar(b.propia(), PingDisco{{1}});
    auto r = remitente_disco(sellado);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, a.propia());
    EXPECT_FALSE(remitente_disco(std::span(sellado).first(20)));
    EXPECT_LE(llaves_disco_calculadas_para_pruebas() - antes, 1u);  // a's own sealing
}

TEST(Disco, UnaDireccionIpv4MapeadaViajaComoIpv4) {
    auto mapeada = PuntoUdp(ip::make_address("::ffff:192.0.2.5"), 7000);
    auto cuerpo = codificar_disco(PongDisco{{}, mapeada});
    auto m = decodificar_disco(cuerpo);
    ASSERT_TRUE(m);
    EXPECT_EQ(std::get<PongDisco>(*m).visto, punto("192.0.2.5", 7000));
}

TEST(Disco, CuerposMalFormadosSeRechazan) {
    std::vector<std::vector<uint8_t>> casos = {
        {},                                                            // empty
        {9, 1, 2},                                                     // unknown type
        {1, 1, 2, 3},                                                  // ping with a short id
        {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 1, 2},              // pong with a cut address
        {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 1, 2, 3, 4, 0, 1},  // address family 5
        {3, 17},                                                       // more candidates than allowed
        {3, 2, 4, 10, 0, 0, 1, 0, 80},                                 // two candidates announced, one there
    };
    for (auto& c : casos) EXPECT_FALSE(decodificar_disco(c)) << "caso de " << c.size() << " bytes";
}

class Ruta : public ::testing::Test {
protected:
    TiemposRuta t;
    Reloj::time_point t0 = Reloj::now();
    PuntoUdp cerca = punto("192.0.2.1", 1000), lejos = punto("198.51.100.1", 2000);
};

TEST_F(Ruta, UnPongConfirmaLaDireccionYCaducaSinLatidos) {
    RutaPar r(t);
    r.agregar_candidato(lejos, t0);
    auto pings = r.pings_debidos(t0);
    ASSERT_EQ(pings.size(), 1u);
    EXPECT_FALSE(r.directo(t0));
    EXPECT_TRUE(r.pong(pings[0].second, lejos, t0 + 30ms));
    ASSERT_TRUE(r.directo(t0 + 30ms));
    EXPECT_EQ(*r.directo(t0 + 30ms), lejos);
    EXPECT_EQ(r.rtt_directo(), 30ms);
    EXPECT_TRUE(r.directo(t0 + 30ms + t.confianza - 1ms));
    EXPECT_FALSE(r.directo(t0 + 30ms + t.confianza));
    // While trusted, the direct address is pinged every heartbeat.
    EXPECT_TRUE(r.pings_debidos(t0 + 30ms + t.latido / 2).empty());
    EXPECT_EQ(r.pings_debidos(t0 + t.latido).size(), 1u);
}

TEST_F(Ruta, PongsQueNoRespondenAUnPingNuestroNoCuentan) {
    RutaPar r(t);
    r.agregar_candidato(lejos, t0);
    auto pings = r.pings_debidos(t0);
    Txid inventado{};
    inventado[0] = 42;
    EXPECT_FALSE(r.pong(inventado, lejos, t0 + 1ms));
    EXPECT_FALSE(r.pong(pings[0].second, cerca, t0 + 1ms)) << "answered from another address";
    EXPECT_FALSE(r.pong(pings[0].second, lejos, t0 + 2ms)) << "an id is good once";
    EXPECT_FALSE(r.directo(t0 + 2ms));
    auto tarde = r.ping_a(lejos, t0 + 3ms);
    EXPECT_FALSE(r.pong(tarde, lejos, t0 + 3ms + t.vida_ping + 1ms)) << "too late";
}

TEST_F(Ruta, SoloUnCaminoClaramenteMasRapidoDesplazaAlElegido) {
    RutaPar r(t);
    auto otro = punto("203.0.113.5", 3000);
    auto p1 = r.ping_a(lejos, t0);
    auto p2 = r.ping_a(otro, t0);
    auto p3 = r.ping_a(cerca, t0);
    ASSERT_TRUE(r.pong(p1, lejos, t0 + 10ms));
    EXPECT_FALSE(r.pong(p2, otro, t0 + 9ms)) << "barely faster: stays";
    EXPECT_EQ(*r.directo(t0 + 10ms), lejos);
    EXPECT_TRUE(r.pong(p3, cerca, t0 + 2ms)) << "much faster: moves";
    EXPECT_EQ(*r.directo(t0 + 10ms), cerca);
}

TEST_F(Ruta, UnCaminoSospechosoDejaDeUsarseHastaElSiguientePong) {
    RutaPar r(t);
    auto p = r.ping_a(lejos, t0);
    ASSERT_TRUE(r.pong(p, lejos, t0 + 5ms));
    r.sospechar(t0 + 10ms);
    EXPECT_FALSE(r.directo(t0 + 10ms));
    auto otra = r.pings_debidos(t0 + 10ms);
    ASSERT_EQ(otra.size(), 1u) << "pinged again at once";
    r.pong(otra[0].second, lejos, t0 + 15ms);
    EXPECT_TRUE(r.directo(t0 + 15ms));
}

TEST_F(Ruta, LlamameSoloSinCaminoDirectoYNoMasDeUnoPorPeriodo) {
    RutaPar r(t);
    EXPECT_TRUE(r.toca_llamame(t0));
    EXPECT_FALSE(r.toca_llamame(t0 + 1ms));
    EXPECT_TRUE(r.toca_llamame(t0 + t.llamame));
    auto p = r.ping_a(lejos, t0 + t.llamame);
    ASSERT_TRUE(r.pong(p, lejos, t0 + t.llamame + 1ms));
    EXPECT_FALSE(r.toca_llamame(t0 + 2 * t.llamame)) << "a direct path needs none";
}

TEST_F(Ruta, LaListaDeCandidatosTieneTopeYConservaLosQueRespondieron) {
    RutaPar r(t);
    auto p = r.ping_a(lejos, t0);
    r.pong(p, lejos, t0 + 1ms);
    for (uint16_t i = 0; i < 100; ++i) r.agregar_candidato(punto("10.1.0.1", uint16_t(3000 + i)), t0 + 2ms);
    auto c = r.candidatos();
    EXPECT_EQ(c.size(), MAX_CANDIDATOS_PAR);
    EXPECT_NE(std::find(c.begin(), c.end(), lejos), c.end());
    r.agregar_candidato(punto("0.0.0.0", 5), t0);
    r.agregar_candidato(punto("10.9.9.9", 0), t0);
    c = r.candidatos();
    EXPECT_EQ(std::count(c.begin(), c.end(), punto("10.9.9.9", 0)), 0);
}

}  // namespace
}  // namespace brinvel::nodo
