// The QUIC endpoint between two endpoints on this machine, through an
// in-process relay (direct paths off unless a test says otherwise).
#include "apoyo/nodo_red.hpp"
#include "proto/mensaje.hpp"

#include <gmock/gmock.h>

#include <cstring>
#include <thread>

namespace brinvel::nodo::prueba {
namespace {

OpcionesNodo solo_relevo() {
    OpcionesNodo o;
    o.solo_relevo = true;
    return o;
}

// Through the in-process relay, and through the real relay server on loopback.
class NodoPorRelevo : public ::testing::TestWithParam<bool> {
protected:
    Red red{GetParam()};
    Secreto sa = secreto_nuevo(), sb = secreto_nuevo();
    std::shared_ptr<Nodo> a = red.nodo(sa, solo_relevo());
    std::shared_ptr<Nodo> b = red.nodo(sb, solo_relevo());

    template <class T>
    T correr(asio::awaitable<T> x) {
        return prueba::correr(red.rt.ejecutor(), std::move(x));
    }
};

TEST_P(NodoPorRelevo, ConectaPorLlaveYCadaLadoConoceLaDelOtro) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        EXPECT_TRUE(p.a && p.b);
        if (!p.a || !p.b) co_return;
        EXPECT_EQ(p.a->llave_remota(), b->llave_publica());
        EXPECT_EQ(p.b->llave_remota(), a->llave_publica());
        // Relay only: the selected path is the relay, with a measured RTT.
        auto cam = p.a->caminos();
        CO_EXIGIR(cam.elegido);
        EXPECT_FALSE(cam.elegido->directo);
        EXPECT_FALSE(cam.elegido->ip);
        EXPECT_GT(cam.elegido->rtt.count(), 0);
    }());
}

TEST_P(NodoPorRelevo, FlujoBidireccionalConLecturasExactasYFin) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        if (!p.a || !p.b) co_return ADD_FAILURE();
        auto fa = co_await p.a->abrir_bi();
        if (!fa) co_return ADD_FAILURE() << fa.error().mostrar();
        auto pedido = datos_prueba(3 << 20);
        EXPECT_TRUE(co_await fa->envio->escribir_todo(pedido));
        EXPECT_TRUE(co_await fa->envio->terminar());

        auto fb = co_await p.b->aceptar_bi();
        if (!fb) co_return ADD_FAILURE() << fb.error().mostrar();
        std::vector<uint8_t> leido(pedido.size());
        auto r = co_await fb->recepcion->leer_exacto(leido);
        EXPECT_TRUE(r) << (r ? "" : r.error().mostrar());
        EXPECT_TRUE(leido == pedido);
        uint8_t uno;
        auto fin = co_await fb->recepcion->leer_algo({&uno, 1});
        CO_EXIGIR(fin);
        EXPECT_EQ(*fin, 0u);  // the peer finished

        // The answer on the same stream; a read past the end fails.
        const std::string respuesta = "recibido";
        EXPECT_TRUE(
            co_await fb->envio->escribir_todo({reinterpret_cast<const uint8_t*>(respuesta.data()), respuesta.size()}));
        EXPECT_TRUE(co_await fb->envio->terminar());
        std::vector<uint8_t> r2(respuesta.size() + 1);
        auto corto = co_await fa->recepcion->leer_exacto(r2);
        EXPECT_FALSE(corto);
        EXPECT_TRUE(co_await fa->envio->esperar_recibido());
    }());
}

TEST_P(NodoPorRelevo, FlujosUnidireccionalesEnAmbosSentidos) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        if (!p.a || !p.b) co_return ADD_FAILURE();
        for (auto [emisor, receptor] : {std::pair{p.a, p.b}, std::pair{p.b, p.a}}) {
            for (uint8_t n = 0; n < 3; ++n) {
                auto e = co_await emisor->abrir_uni();
                if (!e) co_return ADD_FAILURE() << e.error().mostrar();
                auto d = datos_prueba(100000 + n, n);
                EXPECT_TRUE(co_await (*e)->escribir_todo(d));
                EXPECT_TRUE(co_await (*e)->terminar());
                auto r = co_await receptor->aceptar_uni();
                if (!r) co_return ADD_FAILURE() << r.error().mostrar();
                std::vector<uint8_t> todo, trozo(7000);
                for (;;) {
                    auto k = co_await (*r)->leer_algo(trozo);
                    if (!k) co_return ADD_FAILURE() << k.error().mostrar();
                    if (*k == 0) break;
                    todo.insert(todo.end(), trozo.begin(), trozo.begin() + long(*k));
                }
                EXPECT_TRUE(todo == d);
                EXPECT_TRUE(co_await (*e)->esperar_recibido());
            }
        }
    }());
}

TEST_P(NodoPorRelevo, DetenerYReiniciarLlegaAlOtroLadoConSuCodigo) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        if (!p.a || !p.b) co_return ADD_FAILURE();
        auto bloque = datos_prueba(64 << 10);

        // The receiver stops: the sender's writes fail with that code.
        auto e = co_await p.a->abrir_uni();
        EXPECT_TRUE(co_await (*e)->escribir_todo(bloque));
        auto r = co_await p.b->aceptar_uni();
        (*r)->detener(7);
        Resultado<void> w;
        for (int i = 0; i < 200 && w; ++i) w = co_await (*e)->escribir_todo(bloque);
        CO_EXIGIR(!(w));
        EXPECT_THAT(w.error().mostrar(), ::testing::HasSubstr("detuvo el flujo"));
        EXPECT_FALSE(co_await (*e)->esperar_recibido());

        // The sender resets: the receiver's read fails with that code.
        auto bi = co_await p.a->abrir_bi();
        EXPECT_TRUE(co_await bi->envio->escribir_todo(bloque));
        auto bb = co_await p.b->aceptar_bi();
        std::vector<uint8_t> buf(bloque.size());
        EXPECT_TRUE(co_await bb->recepcion->leer_exacto(buf));
        bi->envio->reiniciar(9);
        auto rr = co_await bb->recepcion->leer_exacto(buf);
        CO_EXIGIR(!(rr));
        EXPECT_THAT(rr.error().mostrar(), ::testing::HasSubstr("canceló el flujo (código 9)"));
    }());
}

TEST_P(NodoPorRelevo, SoltarFlujosSinTerminarLosCancelaOLosDetiene) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        if (!p.a || !p.b) co_return ADD_FAILURE();
        auto bloque = datos_prueba(10000);
        {
            auto e = co_await p.a->abrir_uni();
            EXPECT_TRUE(co_await (*e)->escribir_todo(bloque));
        }  // dropped unfinished
        auto r = co_await p.b->aceptar_uni();
        std::vector<uint8_t> todo(bloque.size() + 1);
        auto res = co_await (*r)->leer_exacto(todo);
        CO_EXIGIR(!(res));  // never a whole stream
        EXPECT_THAT(res.error().mostrar(), ::testing::HasSubstr("código 0"));

        auto e2 = co_await p.a->abrir_uni();
        EXPECT_TRUE(co_await (*e2)->escribir_todo(bloque));
        {
            auto r2 = co_await p.b->aceptar_uni();
            EXPECT_TRUE(r2);
        }  // the receiver went away: the sender learns it
        // Writes fill the flow window, then wait for credit that never comes
        // until the stop arrives; how many fit first depends on timing.
        Resultado<void> w;
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (w && std::chrono::steady_clock::now() < limite) w = co_await (*e2)->escribir_todo(bloque);
        EXPECT_FALSE(w);
    }());
}

TEST_P(NodoPorRelevo, DatagramasDeVozEnAmbosSentidos) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        if (!p.a || !p.b) co_return ADD_FAILURE();
        EXPECT_GE(p.a->max_datagrama_para_pruebas(), 321u);
        std::vector<uint8_t> voz(321, 0xFF);
        voz[0] = 1;
        for (auto [emisor, receptor] : {std::pair{p.a, p.b}, std::pair{p.b, p.a}}) {
            voz[1] = uint8_t(emisor == p.a ? 'a' : 'b');
            // Unreliable: keep sending until one arrives.
            std::optional<Resultado<std::vector<uint8_t>>> llegado;
            for (int i = 0; i < 50 && !llegado; ++i) {
                EXPECT_TRUE(emisor->enviar_datagrama(voz));
                llegado = co_await a_tiempo(receptor->recibir_datagrama(), 100ms);
            }
            CO_EXIGIR(llegado && *llegado);
            EXPECT_TRUE(**llegado == voz);
        }
        std::vector<uint8_t> enorme(p.a->max_datagrama_para_pruebas() + 1);
        EXPECT_FALSE(p.a->enviar_datagrama(enorme));
    }());
}

TEST_P(NodoPorRelevo, CierreConCodigoYMotivoLoVeElOtroLado) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        if (!p.a || !p.b) co_return ADD_FAILURE();
        auto bi = co_await p.b->abrir_bi();
        EXPECT_TRUE(co_await bi->envio->escribir_todo(datos_prueba(10)));
        p.a->cerrar(0, "fin");
        auto visto = co_await p.b->cerrada();
        EXPECT_EQ(visto, (Cierre{Cierre::Tipo::aplicacion, false, 0, "fin"}));
        EXPECT_EQ(visto.mostrar(), "el otro equipo cerró la conexión (código 0: fin)");
        auto propio = co_await p.a->cerrada();
        EXPECT_TRUE(propio.local);
        EXPECT_EQ(propio.motivo, "fin");
        // After the close everything fails instead of waiting.
        EXPECT_FALSE(co_await p.b->aceptar_uni());
        std::vector<uint8_t> buf(4);
        EXPECT_FALSE(co_await bi->recepcion->leer_exacto(buf));
        EXPECT_FALSE(p.b->enviar_datagrama(datos_prueba(10)));
        CO_EXIGIR(p.b->cierre());
        EXPECT_EQ(p.b->cierre()->motivo, "fin");
    }());
}

TEST_P(NodoPorRelevo, SoltarLaUltimaReferenciaCierraLaConexion) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        if (!p.a || !p.b) co_return ADD_FAILURE();
        p.a.reset();
        auto visto = co_await p.b->cerrada();
        EXPECT_EQ(visto.tipo, Cierre::Tipo::aplicacion);
        EXPECT_FALSE(visto.local);
        EXPECT_EQ(visto.codigo, 0u);
    }());
}

TEST_P(NodoPorRelevo, CerrarElNodoTerminaAceptarYCierraSusConexiones) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        if (!p.a || !p.b) co_return ADD_FAILURE();
        auto espera = [&]() -> asio::awaitable<bool> { co_return (co_await b->aceptar()) == nullptr; };
        auto cerrar_luego = [&]() -> asio::awaitable<void> {
            co_await dormir(50ms);
            co_await b->cerrar();
        };
        auto nulo = co_await (espera() && cerrar_luego());
        EXPECT_TRUE(nulo);
        EXPECT_EQ(co_await b->aceptar(), nullptr);  // and stays closed
        auto visto = co_await p.a->cerrada();
        EXPECT_FALSE(visto.local);
        DireccionNodo hacia_a{a->llave_publica(), std::nullopt};
        auto d = co_await b->marcar(hacia_a, ALPN);
        EXPECT_FALSE(d);
    }());
}

INSTANTIATE_TEST_SUITE_P(, NodoPorRelevo, ::testing::Values(false, true),
                         [](const auto& i) { return std::string(i.param ? "servidor" : "memoria"); });

// The relay going down and up, which only the in-process relay does on demand.
class NodoRelevoIntermitente : public NodoPorRelevo {};
INSTANTIATE_TEST_SUITE_P(, NodoRelevoIntermitente, ::testing::Values(false));

TEST_P(NodoRelevoIntermitente, EnLineaSigueAlRelevo) {
    EXPECT_TRUE(a->en_linea());
    red.relevo->fijar_activo(false);
    EXPECT_FALSE(a->en_linea());
    correr([&]() -> asio::awaitable<void> {
        auto antes = co_await a_tiempo(a->esperar_en_linea(), 100ms);
        EXPECT_FALSE(antes);
        red.relevo->fijar_activo(true);
        auto despues = co_await a_tiempo(a->esperar_en_linea(), 2000ms);
        EXPECT_TRUE(despues);
    }());
}

TEST_P(NodoRelevoIntermitente, MarcarSeCancelaSinDejarNadaColgado) {
    red.relevo->fijar_activo(false);  // nothing gets through
    correr([&]() -> asio::awaitable<void> {
        DireccionNodo hacia_b{b->llave_publica(), std::nullopt};
        auto r = co_await a_tiempo(a->marcar(hacia_b, ALPN), 200ms);
        EXPECT_FALSE(r);
        red.relevo->fijar_activo(true);
        auto p = co_await conectar(*a, *b);
        EXPECT_TRUE(p.a && p.b);
    }());
}

// ---------------------------------------------------------------- authentication

TEST(NodoAutenticacion, UnRelevoQueMienteSobreElDestinoNoEngañaAlQueMarca) {
    Red red;
    auto sa = secreto_nuevo(), sb = secreto_nuevo(), sc = secreto_nuevo();
    auto a = red.nodo(sa, solo_relevo()), b = red.nodo(sb, solo_relevo());
    // The relay hands what A sends to C over to B, and passes B's answers off as C's.
    red.relevo->suplantar(llave_de_secreto(sc), b->llave_publica());
    auto r = correr(red.rt.ejecutor(), [&]() -> asio::awaitable<Resultado<std::shared_ptr<Conexion>>> {
        DireccionNodo hacia_c{llave_de_secreto(sc), std::nullopt};
        co_return co_await a->marcar(hacia_c, ALPN);
    }());
    ASSERT_FALSE(r);
    EXPECT_THAT(r.error().mostrar(), ::testing::HasSubstr("no tiene la llave esperada"));
}

TEST(NodoAutenticacion, UnRelevoQueMienteSobreElRemitenteNoEngañaAlQueAcepta) {
    Red red;
    auto sa = secreto_nuevo(), sb = secreto_nuevo(), sx = secreto_nuevo();
    auto a = red.nodo(sa, solo_relevo()), b = red.nodo(sb, solo_relevo());
    // B receives A's packets as if X had sent them: A's key does not match.
    red.relevo->suplantar(llave_de_secreto(sx), a->llave_publica());
    correr(red.rt.ejecutor(), [&]() -> asio::awaitable<void> {
        auto lado_b = [&]() -> asio::awaitable<bool> {
            auto i = co_await b->aceptar();
            if (!i) co_return false;
            co_return static_cast<bool>(co_await i->establecer());
        };
        DireccionNodo hacia_b{b->llave_publica(), std::nullopt};
        auto [ra, rb] = co_await (a->marcar(hacia_b, ALPN) && lado_b());
        EXPECT_FALSE(ra);
        EXPECT_FALSE(rb);
    }());
}

TEST(NodoAutenticacion, ProtocoloDistintoFallaEnLosDosLados) {
    Red red;
    auto a = red.nodo(secreto_nuevo(), solo_relevo(), {"otro/protocolo"});
    auto b = red.nodo(secreto_nuevo(), solo_relevo(), {ALPN});
    correr(red.rt.ejecutor(), [&]() -> asio::awaitable<void> {
        auto lado_b = [&]() -> asio::awaitable<bool> {
            auto i = co_await b->aceptar();
            if (!i) co_return false;
            co_return static_cast<bool>(co_await i->establecer());
        };
        DireccionNodo hacia_b{b->llave_publica(), std::nullopt};
        std::string otro = "otro/protocolo";
        // B may never hear of an attempt that failed in its first packet.
        auto [ra, rb] = co_await (a->marcar(hacia_b, otro) && a_tiempo(lado_b(), 1000ms));
        CO_EXIGIR(!(ra));
        EXPECT_THAT(ra.error().mostrar(), ::testing::HasSubstr("alerta 120"));
        EXPECT_FALSE(rb.value_or(false));
    }());
}

TEST(NodoAutenticacion, MarcarseASiMismoEsUnError) {
    Red red;
    auto a = red.nodo(secreto_nuevo(), solo_relevo());
    auto r = correr(red.rt.ejecutor(), [&]() -> asio::awaitable<Resultado<std::shared_ptr<Conexion>>> {
        DireccionNodo propia{a->llave_publica(), std::nullopt};
        co_return co_await a->marcar(propia, ALPN);
    }());
    EXPECT_FALSE(r);
}

}  // namespace
}  // namespace brinvel::nodo::prueba

// ---------------------------------------------------------------- direct paths

namespace brinvel::nodo::prueba {
namespace {

// Waits until the selected path of `c` is (or is not) direct; false past `limite`.
asio::awaitable<bool> esperar_directo(Conexion& c, bool directo, std::chrono::milliseconds limite) {
    auto fin = Reloj::now() + limite;
    while (Reloj::now() < fin) {
        auto cam = c.caminos();
        if (cam.elegido && cam.elegido->directo == directo) co_return true;
        co_await dormir(50ms);
    }
    co_return false;
}

class NodoDirecto : public ::testing::Test {
protected:
    Red red;
    std::shared_ptr<std::atomic<bool>> cortar = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Nodo> a = red.nodo(secreto_nuevo(), opciones());
    std::shared_ptr<Nodo> b = red.nodo(secreto_nuevo(), opciones());

    OpcionesNodo opciones() {
        OpcionesNodo o;
        o.cortar_udp = cortar;
        return o;
    }
};

TEST_F(NodoDirecto, ElCaminoSeVuelveDirectoEnMenosDeCuatroSegundosConSuRtt) {
    correr(red.rt.ejecutor(), [&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        CO_EXIGIR(p.a && p.b);
        EXPECT_TRUE(co_await esperar_directo(*p.a, true, 4000ms));
        EXPECT_TRUE(co_await esperar_directo(*p.b, true, 4000ms));
        auto cam = p.a->caminos();
        CO_EXIGIR(cam.elegido && cam.elegido->directo);
        EXPECT_GT(cam.elegido->rtt.count(), 0);
        EXPECT_LT(cam.elegido->rtt, std::chrono::milliseconds(100));
        CO_EXIGIR(cam.elegido->ip);
        EXPECT_FALSE(cam.elegido->ip->is_unspecified());
        EXPECT_EQ(cam.todos.size(), 2u);  // the relay stays known beside it
    }());
}

TEST_F(NodoDirecto, CortarElCaminoDirectoAMitadDeEnvioTerminaPorRelevoYLuegoVuelveADirecto) {
    correr(
        red.rt.ejecutor(),
        [&]() -> asio::awaitable<void> {
            auto p = co_await conectar(*a, *b);
            CO_EXIGIR(p.a && p.b);
            CO_EXIGIR(co_await esperar_directo(*p.a, true, 4000ms));
            auto datos = datos_prueba(24 << 20);
            auto envio = co_await p.a->abrir_uni();
            CO_EXIGIR(envio);

            auto enviar = [&]() -> asio::awaitable<bool> {
                const size_t trozo = 256 << 10;
                for (size_t off = 0; off < datos.size(); off += trozo) {
                    if (off == datos.size() / 3) cortar->store(true);  // the direct route dies here
                    std::span<const uint8_t> s(datos.data() + off, std::min(trozo, datos.size() - off));
                    if (!co_await (*envio)->escribir_todo(s)) co_return false;
                }
                co_return static_cast<bool>(co_await (*envio)->terminar());
            };
            auto recibir = [&]() -> asio::awaitable<std::vector<uint8_t>> {
                std::vector<uint8_t> todo;
                auto r = co_await p.b->aceptar_uni();
                if (!r) co_return todo;
                std::vector<uint8_t> buf(64 << 10);
                for (;;) {
                    auto n = co_await (*r)->leer_algo(buf);
                    if (!n || *n == 0) break;
                    todo.insert(todo.end(), buf.begin(), buf.begin() + long(*n));
                }
                co_return todo;
            };
            auto [ok, llegado] = co_await (enviar() && recibir());
            EXPECT_TRUE(ok);
            EXPECT_TRUE(llegado == datos);
            EXPECT_TRUE(cortar->load());
            auto cam = p.a->caminos();
            CO_EXIGIR(cam.elegido);
            EXPECT_FALSE(cam.elegido->directo);

            cortar->store(false);
            EXPECT_TRUE(co_await esperar_directo(*p.a, true, 6000ms));
        }(),
        60s);
}

}  // namespace
}  // namespace brinvel::nodo::prueba

namespace brinvel::nodo::prueba {
namespace {

TEST_F(NodoDirecto, ConexionesSucesivasEntreLosMismosEquiposVuelvenADirecto) {
    correr(red.rt.ejecutor(), [&]() -> asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) {
            auto p = co_await conectar(*a, *b);
            CO_EXIGIR(p.a && p.b);
            EXPECT_TRUE(co_await esperar_directo(*p.a, true, 4000ms)) << "vuelta " << i;
            p.a->cerrar(0, "fin");
            co_await p.b->cerrada();
        }
    }());
}

}  // namespace
}  // namespace brinvel::nodo::prueba

namespace brinvel::nodo::prueba {
namespace {

TEST(NodoInforme, ElInformeDeRedSaleDeLasConsultasStunAlRelevo) {
    Red red(true);
    auto a = red.nodo(secreto_nuevo());
    std::optional<InformeRedNodo> inf;
    for (int i = 0; i < 600 && !inf; ++i) {
        std::this_thread::sleep_for(50ms);
        inf = a->informe_red();
    }
    ASSERT_TRUE(inf);
    EXPECT_TRUE(inf->udp_v4);
    ASSERT_TRUE(inf->publica_v4);
    EXPECT_EQ(inf->publica_v4->address(), asio::ip::make_address("127.0.0.1"));
    // Both relay ports saw the same address: the mapping does not vary.
    EXPECT_EQ(inf->mapeo_varia_v4, std::optional<bool>(false));
}

TEST(NodoInforme, SinRespuestaStunNoHayUdpNiMapeoMedido) {
    Red red(true);
    OpcionesNodo o;
    o.cortar_udp = std::make_shared<std::atomic<bool>>(true);
    auto a = red.nodo(secreto_nuevo(), o);
    std::optional<InformeRedNodo> inf;
    for (int i = 0; i < 600 && !inf; ++i) {
        std::this_thread::sleep_for(50ms);
        inf = a->informe_red();
    }
    ASSERT_TRUE(inf);
    EXPECT_FALSE(inf->udp_v4);
    EXPECT_FALSE(inf->udp_v6);
    EXPECT_FALSE(inf->mapeo_varia_v4);
    EXPECT_FALSE(inf->publica_v4);
}

TEST(NodoInforme, UnaDireccionDeRelevoIlegibleEsUnErrorAlCrear) {
    Runtime rt(1);
    auto n = Nodo::crear(rt.ejecutor(), secreto_nuevo(), {ALPN}, DireccionRelevo{"ftp://relevo", 7842, 7844});
    ASSERT_FALSE(n);
    EXPECT_THAT(n.error().mostrar(), ::testing::StartsWith("la dirección del relevo no es válida"));
}

}  // namespace
}  // namespace brinvel::nodo::prueba

namespace brinvel::nodo::prueba {
namespace {

// The stream halves carry framed records as they are.
TEST_F(NodoDirecto, MensajesEnmarcadosYUnMarcoDelTamanoMaximo) {
    correr(
        red.rt.ejecutor(),
        [&]() -> asio::awaitable<void> {
            auto p = co_await conectar(*a, *b);
            CO_EXIGIR(p.a && p.b);
            auto bi = co_await p.a->abrir_bi();
            CO_EXIGIR(bi);
            Mensaje chat = Chat{"abc"};
            EXPECT_TRUE(co_await escribir_mensaje(*bi->envio, chat));
            std::vector<uint8_t> grande(MAX_MENSAJE + 4);  // 4 bytes of room for the length
            for (size_t i = 4; i < grande.size(); i += 4093) grande[i] = uint8_t(i);
            auto copia = grande;
            auto enviar = [&]() -> asio::awaitable<bool> {
                co_return static_cast<bool>(co_await escribir_marco(*bi->envio, std::move(copia)));
            };
            auto recibir = [&]() -> asio::awaitable<bool> {
                auto otro = co_await p.b->aceptar_bi();
                if (!otro) co_return false;
                auto m = co_await leer_mensaje<Mensaje>(*otro->recepcion);
                EXPECT_TRUE(m && *m == Mensaje(Chat{"abc"}));
                auto cuerpo = co_await leer_marco(*otro->recepcion);
                if (!cuerpo) co_return false;
                co_return cuerpo->size() ==
                    MAX_MENSAJE&& std::equal(cuerpo->begin(), cuerpo->end(), grande.begin() + 4);
            };
            auto [enviado, recibido] = co_await (enviar() && recibir());
            EXPECT_TRUE(enviado);
            EXPECT_TRUE(recibido);
        }(),
        60s);
}

// An endpoint and its connections hold each other while work of theirs is
// queued. When the caller's context goes with such work still queued (closed
// connections waiting for late packets, endpoints dropped without waiting for
// their close), everything of theirs is freed all the same.
TEST(NodoVida, ElContextoQueSeVaLiberaLosNodosYSusConexiones) {
    // Held by each endpoint alone: gone once the endpoint is freed.
    std::vector<std::weak_ptr<std::atomic<bool>>> testigos;
    {
        Runtime rt{4};
        auto relevo = RelevoEnMemoria::crear();
        auto nodo = [&](const Secreto& s) -> std::shared_ptr<Nodo> {
            OpcionesNodo o;
            o.solo_relevo = true;
            o.mapear_puertos = false;
            o.cortar_udp = std::make_shared<std::atomic<bool>>(false);
            testigos.push_back(o.cortar_udp);
            auto canal = relevo->canal(rt.ejecutor(), llave_de_secreto(s));
            auto n =
                crear_nodo_quic(rt.ejecutor(), s, {ALPN}, canal, DireccionRelevo{"https://relevo.prueba", 7842, 0}, o);
            EXPECT_TRUE(n);
            return n ? *n : nullptr;
        };
        auto a = nodo(secreto_nuevo());
        auto b = nodo(secreto_nuevo());
        ASSERT_TRUE(a && b);
        correr(rt.ejecutor(), [&]() -> asio::awaitable<void> {
            auto p = co_await conectar(*a, *b);
            CO_EXIGIR(p.a && p.b);
            auto bi = co_await p.a->abrir_bi();
            CO_EXIGIR(bi);
            std::vector<uint8_t> hola{1, 2, 3};
            EXPECT_TRUE(co_await bi->envio->escribir_todo(hola));
            p.a->cerrar(7, "adiós");
            auto visto = co_await p.b->cerrada();
            EXPECT_EQ(visto.codigo, 7u);
        }());
        a.reset();
        b.reset();
    }
    ASSERT_EQ(testigos.size(), 2u);
    for (auto& t : testigos) EXPECT_TRUE(t.expired());
}

}  // namespace
}  // namespace brinvel::nodo::prueba
