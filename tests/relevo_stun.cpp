// STUN: the relay's answer to a binding request on loopback, the client's
// wait for it, the RFC's sample answers, and the limit per source.

#include "apoyo/relevo_test.hpp"
#include "base/sistema.hpp"

#include <boost/asio/this_coro.hpp>

namespace {

// Sends a Binding request from `socket` to `servidor`, repeating it with a
// growing pause, and gives the mapped address of the first matching answer.
// Reads the socket meanwhile: nothing else may read it during the call.
awaitable<Resultado<udp::endpoint>> consultar_stun(udp::socket& socket, udp::endpoint servidor,
                                                   std::chrono::milliseconds limite) {
    using namespace asio::experimental::awaitable_operators;
    using reloj = std::chrono::steady_clock;
    if (sodium_init() < 0) std::abort();

    TransaccionStun tx;
    randombytes_buf(tx.data(), tx.size());
    const auto solicitud = solicitud_stun(tx);
    const auto fin = reloj::now() + limite;
    const asio::ip::address direccion_servidor = sin_mapeo(servidor.address());
    asio::steady_timer reloj_espera(co_await asio::this_coro::executor);
    std::array<uint8_t, 2048> buf;
    auto pausa = std::chrono::milliseconds(100);

    for (;;) {
        auto [e, n] =
            co_await socket.async_send_to(asio::buffer(solicitud), servidor, asio::as_tuple(asio::use_awaitable));
        if (e) co_return Error(texto_del_sistema(e)).contexto("no se pudo enviar la consulta STUN");
        (void)n;
        reloj_espera.expires_at(std::min(fin, reloj::now() + pausa));
        for (;;) {
            udp::endpoint de;
            auto r = co_await (socket.async_receive_from(asio::buffer(buf), de, asio::as_tuple(asio::use_awaitable)) ||
                               reloj_espera.async_wait(asio::as_tuple(asio::use_awaitable)));
            if (r.index() == 1) break;
            auto [er, recibidos] = std::get<0>(r);
            // ICMP errors from an earlier send surface here on Linux; the next try may still work.
            if (er == asio::error::connection_refused) continue;
            if (er) co_return Error(texto_del_sistema(er)).contexto("no se pudo leer la respuesta STUN");
            if (sin_mapeo(de.address()) != direccion_servidor || de.port() != servidor.port()) continue;
            if (auto respuesta = leer_respuesta_stun(std::span(buf.data(), recibidos), tx)) co_return *respuesta;
        }
        if (reloj::now() >= fin) co_return Error("el servidor STUN no respondió");
        pausa = std::min(pausa * 2, std::chrono::milliseconds(1600));
    }
}

TEST_F(Relevo, StunDaLaDireccionVistaEnAmbosPuertos) {
    auto o = opciones();
    o.escuchar = tcp::endpoint(asio::ip::make_address("::"), 0);  // both families
    auto s = arrancar(o);
    int consultas = 0;
    for (const char* local : {"127.0.0.1", "::1"}) {
        for (uint16_t puerto : {s->puerto_stun(), s->puerto_stun2()}) {
            SCOPED_TRACE(std::string(local) + " → " + std::to_string(puerto));
            auto dir = asio::ip::make_address(local);
            udp::socket sock(rt.ejecutor());
            error_code e;
            sock.open(dir.is_v4() ? udp::v4() : udp::v6(), e);
            if (!e) sock.bind(udp::endpoint(dir, 0), e);
            if (e && dir.is_v6()) {
                std::printf("sin IPv6 en loopback; se omite %s\n", local);
                continue;
            }
            ASSERT_FALSE(e) << e.message();
            auto r = correr(rt.ejecutor(), consultar_stun(sock, udp::endpoint(dir, puerto), 3000ms));
            ASSERT_TRUE(r) << r.error().mostrar();
            EXPECT_EQ(*r, sock.local_endpoint());
            ++consultas;
        }
    }
    EXPECT_GE(s->estadisticas().stun, static_cast<uint64_t>(consultas));  // a slow answer may be asked twice
}

TEST_F(Relevo, StunSinServidorSeRindeAlLimite) {
    udp::socket sock(rt.ejecutor(), udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    udp::socket mudo(rt.ejecutor(), udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));  // reads nothing
    auto r = correr(rt.ejecutor(), consultar_stun(sock, mudo.local_endpoint(), 400ms));
    EXPECT_FALSE(r);
}

TEST(Stun, LeeLasRespuestasDeEjemploDelRfc5769) {
    const TransaccionStun tx = {0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae};
    // IPv4 sample response: SOFTWARE, XOR-MAPPED-ADDRESS, MESSAGE-INTEGRITY, FINGERPRINT.
    const std::vector<uint8_t> v4 = {0x01, 0x01, 0x00, 0x3c, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34,
                                     0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b, 0x74, 0x65, 0x73, 0x74,
                                     0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20, 0x00, 0x20, 0x00, 0x08, 0x00, 0x01,
                                     0xa1, 0x47, 0xe1, 0x12, 0xa6, 0x43, 0x00, 0x08, 0x00, 0x14, 0x2b, 0x91, 0xf5, 0x99,
                                     0xfd, 0x9e, 0x90, 0xc3, 0x8c, 0x74, 0x89, 0xf9, 0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b,
                                     0xe7, 0xd7, 0x80, 0x28, 0x00, 0x04, 0xc0, 0x7d, 0x4c, 0x96};
    // IPv6 sample response up to its address (integrity and fingerprint are not read here).
    const std::vector<uint8_t> v6 = {0x01, 0x01, 0x00, 0x28, 0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01,
                                     0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae, 0x80, 0x22, 0x00, 0x0b,
                                     0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20,
                                     0x00, 0x20, 0x00, 0x14, 0x00, 0x02, 0xa1, 0x47, 0x01, 0x13, 0xa9, 0xfa,
                                     0xa5, 0xd3, 0xf1, 0x79, 0xbc, 0x25, 0xf4, 0xb5, 0xbe, 0xd2, 0xb9, 0xd9};
    auto r4 = leer_respuesta_stun(v4, tx);
    ASSERT_TRUE(r4 && *r4);
    EXPECT_EQ(**r4, udp::endpoint(asio::ip::make_address("192.0.2.1"), 32853));
    auto r6 = leer_respuesta_stun(v6, tx);
    ASSERT_TRUE(r6 && *r6);
    EXPECT_EQ(**r6, udp::endpoint(asio::ip::make_address("2001:db8:1234:5678:11:2233:4455:6677"), 32853));

    TransaccionStun otra = tx;
    otra[11] ^= 1;
    EXPECT_FALSE(leer_respuesta_stun(v4, otra)) << "otra transacción: no es para esta consulta";
}

TEST(Stun, SoloSeRespondeAUnaSolicitudBindingBienFormada) {
    const TransaccionStun tx = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const udp::endpoint origen(asio::ip::make_address("::ffff:198.51.100.9"), 5000);
    const auto buena = solicitud_stun(tx);
    auto respuesta = responder_stun(buena, origen);
    ASSERT_TRUE(respuesta);
    auto leida = leer_respuesta_stun(*respuesta, tx);
    ASSERT_TRUE(leida && *leida);
    // An IPv4-mapped source is answered as IPv4.
    EXPECT_EQ(**leida, udp::endpoint(asio::ip::make_address("198.51.100.9"), 5000));

    struct Caso {
        const char* nombre;
        std::function<void(std::vector<uint8_t>&)> danar;
    };
    const Caso casos[] = {
        {"corta", [](auto& m) { m.resize(19); }},
        {"cookie equivocada", [](auto& m) { m[4] ^= 1; }},
        {"largo que no cuadra", [](auto& m) { m[3] = 4; }},
        {"largo no múltiplo de 4",
         [](auto& m) {
             m.insert(m.end(), {0, 0});
             m[3] = 2;
         }},
        {"no es Binding", [](auto& m) { m[1] = 0x03; }},
        {"es una respuesta",
         [](auto& m) {
             m[1] = 0x01;
             m[0] = 0x01;
         }},
        {"bits altos puestos", [](auto& m) { m[0] |= 0x80; }},
    };
    for (const auto& c : casos) {
        auto m = buena;
        c.danar(m);
        EXPECT_FALSE(responder_stun(m, origen)) << c.nombre;
    }
}

// A source asking STUN as fast as it can gets a few answers a second; another
// source is answered meanwhile.
TEST_F(Relevo, StunLimitadoPorFuente) {
    auto o = opciones();
    o.stun_por_segundo = 5;
    auto s = arrancar(o);
    udp::socket rafaga(rt.ejecutor(), udp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
    std::array<uint8_t, 20> pedido{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42};
    for (int i = 0; i < 200; ++i) {
        pedido[8 + i % 12] = static_cast<uint8_t>(i);
        rafaga.send_to(asio::buffer(pedido), udp::endpoint(asio::ip::make_address("127.0.0.1"), s->puerto_stun()));
    }
    ASSERT_TRUE(esperar_que([&] {
        auto e = s->estadisticas();
        return e.stun + e.stun_callados >= 200;
    }));
    EXPECT_LE(s->estadisticas().stun, 5u * 4);  // a few windows at most went by
    udp::socket otra(rt.ejecutor(), udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    auto r = correr(rt.ejecutor(),
                    consultar_stun(otra, udp::endpoint(asio::ip::make_address("127.0.0.1"), s->puerto_stun()), 3000ms));
    ASSERT_TRUE(r) << r.error().mostrar();
    EXPECT_EQ(*r, otra.local_endpoint());
}

}  // namespace
