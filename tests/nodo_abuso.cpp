// The endpoint under abuse from other relay clients or from the network:
// each case sends a bounded flood on loopback and checks that the cost to
// the victim stays bounded.
#include "apoyo/nodo_red.hpp"
#include "nodo/conexion_quic.hpp"
#include "rutas/disco.hpp"

#include <boost/asio/ip/udp.hpp>

#include <gmock/gmock.h>

namespace brinvel::nodo::prueba {
namespace {

namespace ip = asio::ip;

uint16_t puerto_udp_libre() {
    asio::io_context io;
    ip::udp::socket s(io, ip::udp::endpoint(ip::udp::v4(), 0));
    return s.local_endpoint().port();
}

// A message that looks like a control message from a fresh key: the only way
// to tell it is forged is to compute the key it claims.
std::vector<uint8_t> disco_falsificado() {
    std::vector<uint8_t> v(MAGIA_DISCO.begin(), MAGIA_DISCO.end());
    v.resize(v.size() + 32 + 24 + 16 + 13);
    randombytes_buf(v.data() + MAGIA_DISCO.size(), v.size() - MAGIA_DISCO.size());
    return v;
}

asio::awaitable<std::optional<MensajeDisco>> esperar_disco(ip::udp::socket& s, CajaDisco& caja) {
    std::vector<uint8_t> buf(2048);
    for (;;) {
        ip::udp::endpoint desde;
        size_t n = co_await s.async_receive_from(asio::buffer(buf), desde, asio::use_awaitable);
        if (auto m = caja.abrir(std::span(buf).first(n))) co_return m->second;
    }
}

// 4,000 forged control messages, half through the relay from a client that
// lies about the sender, half over UDP from keys the victim never met: none
// costs the victim a key computation.
TEST(NodoAbuso, DiscoFalsificadoNoCuestaCriptografia) {
    Red red;
    OpcionesNodo op;
    op.puerto_udp = puerto_udp_libre();
    auto sb = secreto_nuevo();
    auto b = red.nodo(sb, op);
    ASSERT_TRUE(b);
    auto sx = secreto_nuevo();
    CajaDisco caja_x(sx);
    auto canal_x = red.relevo->canal(red.rt.ejecutor(), caja_x.propia());
    canal_x->iniciar();
    ip::udp::socket u(red.rt.ejecutor(), ip::udp::endpoint(ip::make_address("127.0.0.1"), 0));
    ip::udp::endpoint victima(ip::make_address("127.0.0.1"), op.puerto_udp);
    constexpr int N = 2000;

    correr(red.rt.ejecutor(), [&]() -> asio::awaitable<void> {
        co_await canal_x->esperar_en_linea();
        auto antes = llaves_disco_calculadas_para_pruebas();
        for (int i = 0; i < N; ++i) canal_x->enviar(b->llave_publica(), disco_falsificado());
        // An honest call-me from X behind the flood: B's ping to X's socket
        // shows that B has read everything before it.
        auto ll = caja_x.sellar(b->llave_publica(), LlamameDisco{{u.local_endpoint()}});
        canal_x->enviar(b->llave_publica(), ll);
        auto m = co_await a_tiempo(esperar_disco(u, caja_x), 10s);
        CO_EXIGIR(m && *m && std::holds_alternative<PingDisco>(**m));

        for (int i = 0; i < N; ++i) {
            auto f = disco_falsificado();
            u.send_to(asio::buffer(f), victima);
            if (i % 200 == 0) co_await dormir(1ms);  // within the socket's buffer
        }
        auto ping = caja_x.sellar(b->llave_publica(), PingDisco{{4, 2}});
        u.send_to(asio::buffer(ping), victima);
        std::optional<MensajeDisco> pong;
        while (!pong || !std::holds_alternative<PongDisco>(*pong)) {
            auto r = co_await a_tiempo(esperar_disco(u, caja_x), 10s);
            CO_EXIGIR(r && *r);
            pong = **r;
        }
        // X's own key on both sides, and nothing else.
        EXPECT_LE(llaves_disco_calculadas_para_pruebas() - antes, 4u);
    }());
    canal_x->detener();
}

// A peer opens and finishes stream after stream that nobody accepts: it gets
// no more than the initial limit, and one more for each stream accepted.
class NodoAbusoFlujos : public ::testing::TestWithParam<bool> {};

TEST_P(NodoAbusoFlujos, LosFlujosSinAceptarNoPasanDelLimite) {
    const bool bidi = GetParam();
    Red red;
    OpcionesNodo op;
    op.solo_relevo = true;
    auto a = red.nodo(secreto_nuevo(), op);
    auto b = red.nodo(secreto_nuevo(), op);
    correr(
        red.rt.ejecutor(),
        [&]() -> asio::awaitable<void> {
            auto p = co_await conectar(*a, *b);
            CO_EXIGIR(p.a && p.b);
            auto bloque = datos_prueba(100);
            auto abrir = [&]() -> asio::awaitable<Resultado<Envio>> {
                if (!bidi) co_return co_await p.a->abrir_uni();
                auto f = co_await p.a->abrir_bi();
                if (!f) co_return f.error();
                f->recepcion->detener(0);  // B's half closes at once
                co_return std::move(f->envio);
            };
            auto abrir_y_terminar = [&]() -> asio::awaitable<bool> {
                auto e = co_await a_tiempo(abrir(), 1500ms);
                if (!e) co_return false;
                if (!*e) co_return false;
                EXPECT_TRUE(co_await (**e)->escribir_todo(bloque));
                EXPECT_TRUE(co_await (**e)->terminar());
                co_return true;
            };
            uint64_t abiertos = 0;
            while (abiertos < 3 * MAX_FLUJOS_ENTRANTES && co_await abrir_y_terminar()) ++abiertos;
            EXPECT_EQ(abiertos, MAX_FLUJOS_ENTRANTES);

            // Accepting one gives one back; its data is whole.
            std::vector<uint8_t> leido(bloque.size());
            if (bidi) {
                auto f = co_await p.b->aceptar_bi();
                CO_EXIGIR(f);
                EXPECT_TRUE(co_await f->recepcion->leer_exacto(leido));
            } else {
                auto r = co_await p.b->aceptar_uni();
                CO_EXIGIR(r);
                EXPECT_TRUE(co_await (*r)->leer_exacto(leido));
            }
            EXPECT_EQ(leido, bloque);
            EXPECT_TRUE(co_await abrir_y_terminar());
        }(),
        60s);
}

// Both ends close at the same instant: each answers the other's close a few
// times at most, not one answer per packet back and forth.
TEST(NodoAbuso, CerrarALaVezNoRebotaPaquetes) {
    Red red;
    OpcionesNodo op;
    op.solo_relevo = true;
    auto a = red.nodo(secreto_nuevo(), op);
    auto b = red.nodo(secreto_nuevo(), op);
    correr(red.rt.ejecutor(), [&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        CO_EXIGIR(p.a && p.b);
        auto antes = red.relevo->reenviados();
        p.a->cerrar(1, "a");
        p.b->cerrar(2, "b");
        EXPECT_TRUE(co_await a_tiempo(p.a->cerrada(), 5000ms));
        EXPECT_TRUE(co_await a_tiempo(p.b->cerrada(), 5000ms));
        // Until the relay has been quiet for a while (the closing period is
        // at most a few seconds).
        uint64_t visto = red.relevo->reenviados();
        for (int i = 0; i < 40; ++i) {
            co_await dormir(250ms);
            auto ahora = red.relevo->reenviados();
            if (ahora == visto) break;
            visto = ahora;
        }
        EXPECT_LE(visto - antes, 12u);
    }());
}

INSTANTIATE_TEST_SUITE_P(, NodoAbusoFlujos, ::testing::Values(false, true),
                         [](const auto& i) { return i.param ? "bidireccionales" : "unidireccionales"; });

}  // namespace
}  // namespace brinvel::nodo::prueba
