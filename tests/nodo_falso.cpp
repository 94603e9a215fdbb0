// The in-memory endpoints behave like the real ones where session code relies
// on it, and let the test set paths, reports, losses and cuts.
#include "dobles/nodo_falso.hpp"

#include "apoyo/nodo_apoyo.hpp"

#include <gmock/gmock.h>

namespace brinvel::nodo::prueba {
namespace {

class NodoFalsoPrueba : public ::testing::Test {
protected:
    Runtime rt{2};
    std::shared_ptr<RedFalsa> red = RedFalsa::crear(rt.ejecutor());
    std::shared_ptr<NodoFalso> a = red->nodo(secreto_nuevo(), {ALPN});
    std::shared_ptr<NodoFalso> b = red->nodo(secreto_nuevo(), {ALPN});

    template <class T>
    T correr(asio::awaitable<T> x) {
        return prueba::correr(rt.ejecutor(), std::move(x));
    }
};

TEST_F(NodoFalsoPrueba, MarcarPorLlaveEntregaUnIntentoAlOtroYLosFlujosLleganEnteros) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        CO_EXIGIR(p.a && p.b);
        EXPECT_EQ(p.a->llave_remota(), b->llave_publica());
        EXPECT_EQ(p.b->llave_remota(), a->llave_publica());

        // Bigger than what a stream holds: the writer waits for the reader.
        auto datos = datos_prueba(3 << 20);
        auto bi = co_await p.a->abrir_bi();
        CO_EXIGIR(bi);
        auto enviar = [&]() -> asio::awaitable<bool> {
            bool ok = static_cast<bool>(co_await bi->envio->escribir_todo(datos));
            co_return (ok && static_cast<bool>(co_await bi->envio->terminar()));
        };
        auto recibir = [&]() -> asio::awaitable<std::vector<uint8_t>> {
            auto otro = co_await p.b->aceptar_bi();
            std::vector<uint8_t> v(datos.size());
            if (!otro || !co_await otro->recepcion->leer_exacto(v)) v.clear();
            uint8_t x;
            auto fin = co_await otro->recepcion->leer_algo({&x, 1});
            if (!fin || *fin != 0) v.clear();
            co_return v;
        };
        auto [ok, llegado] = co_await (enviar() && recibir());
        EXPECT_TRUE(ok);
        EXPECT_TRUE(llegado == datos);
        EXPECT_TRUE(co_await bi->envio->esperar_recibido());

        auto uni = co_await p.b->abrir_uni();
        CO_EXIGIR(uni);
        EXPECT_TRUE(co_await (*uni)->escribir_todo(datos_prueba(10)));
        EXPECT_TRUE(co_await (*uni)->terminar());
        auto r = co_await p.a->aceptar_uni();
        CO_EXIGIR(r);
        std::vector<uint8_t> diez(10);
        EXPECT_TRUE(co_await (*r)->leer_exacto(diez));
        EXPECT_TRUE(diez == datos_prueba(10));
    }());
}

TEST_F(NodoFalsoPrueba, DetenerReiniciarYSoltarFlujosSeVenDelOtroLado) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        CO_EXIGIR(p.a && p.b);
        auto e = co_await p.a->abrir_uni();
        auto r = co_await p.b->aceptar_uni();
        (*r)->detener(5);
        auto bloque = datos_prueba(1000);
        Resultado<void> w;
        for (int i = 0; i < 10 && w; ++i) w = co_await (*e)->escribir_todo(bloque);
        CO_EXIGIR(!w);
        EXPECT_THAT(w.error().mostrar(), ::testing::HasSubstr("código 5"));

        auto bi = co_await p.a->abrir_bi();
        auto bb = co_await p.b->aceptar_bi();
        bi->envio->reiniciar(9);
        std::vector<uint8_t> buf(4);
        auto rr = co_await bb->recepcion->leer_exacto(buf);
        CO_EXIGIR(!rr);
        EXPECT_THAT(rr.error().mostrar(), ::testing::HasSubstr("código 9"));

        {
            auto suelto = co_await p.a->abrir_uni();
            EXPECT_TRUE(co_await (*suelto)->escribir_todo(bloque));
        }
        auto r2 = co_await p.b->aceptar_uni();
        std::vector<uint8_t> todo(bloque.size() + 1);
        EXPECT_FALSE(co_await (*r2)->leer_exacto(todo));  // a dropped stream is never whole
    }());
}

TEST_F(NodoFalsoPrueba, DatagramasSePuedenPerderAVoluntad) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        CO_EXIGIR(p.a && p.b);
        std::vector<uint8_t> voz(321, 7);
        EXPECT_TRUE(p.a->enviar_datagrama(voz));
        auto d = co_await p.b->recibir_datagrama();
        CO_EXIGIR(d);
        EXPECT_TRUE(*d == voz);
        auto fa = std::dynamic_pointer_cast<ConexionFalsa>(p.a);
        CO_EXIGIR(fa);
        fa->perder_datagramas(true);
        EXPECT_TRUE(p.a->enviar_datagrama(voz));  // sending still succeeds
        EXPECT_FALSE(co_await a_tiempo(p.b->recibir_datagrama(), 100ms));
        std::vector<uint8_t> enorme(p.a->max_datagrama_para_pruebas() + 1);
        EXPECT_FALSE(p.a->enviar_datagrama(enorme));
    }());
}

TEST_F(NodoFalsoPrueba, CierresYCortesSeVenEnLosDosLados) {
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        CO_EXIGIR(p.a && p.b);
        auto pendiente = co_await p.b->abrir_bi();
        p.a->cerrar(0, "programa cerrado");
        auto visto = co_await p.b->cerrada();
        EXPECT_EQ(visto, (Cierre{Cierre::Tipo::aplicacion, false, 0, "programa cerrado"}));
        EXPECT_TRUE(p.a->cierre()->local);
        std::vector<uint8_t> buf(1);
        EXPECT_FALSE(co_await pendiente->recepcion->leer_exacto(buf));
        EXPECT_FALSE(co_await p.b->aceptar_uni());

        auto q = co_await conectar(*a, *b);
        CO_EXIGIR(q.a && q.b);
        std::dynamic_pointer_cast<ConexionFalsa>(q.a)->cortar();
        auto c = co_await q.b->cerrada();
        EXPECT_EQ(c.tipo, Cierre::Tipo::inactividad);

        auto s = co_await conectar(*a, *b);
        CO_EXIGIR(s.a && s.b);
        s.a.reset();  // the last handle goes: closed with code 0
        auto soltado = co_await s.b->cerrada();
        EXPECT_EQ(soltado.codigo, 0u);
        EXPECT_FALSE(soltado.local);
    }());
}

TEST_F(NodoFalsoPrueba, CaminosEInformeLosFijaLaPrueba) {
    EXPECT_FALSE(a->informe_red());
    InformeRedNodo inf;
    inf.udp_v4 = true;
    inf.mapeo_varia_v4 = true;
    a->fijar_informe(inf);
    ASSERT_TRUE(a->informe_red());
    EXPECT_EQ(a->informe_red()->mapeo_varia_v4, std::optional<bool>(true));

    Caminos directo;
    directo.elegido = Camino{true, std::chrono::milliseconds(3), asio::ip::make_address("192.0.2.7")};
    directo.todos = {*directo.elegido};
    b->fijar_caminos_iniciales(directo);
    correr([&]() -> asio::awaitable<void> {
        auto p = co_await conectar(*a, *b);
        CO_EXIGIR(p.a && p.b);
        EXPECT_FALSE(p.a->caminos().elegido->directo);  // A's default: the relay
        EXPECT_TRUE(p.b->caminos().elegido->directo);
        auto fa = std::dynamic_pointer_cast<ConexionFalsa>(p.a);
        fa->fijar_caminos({});
        EXPECT_FALSE(p.a->caminos().elegido);
    }());
}

TEST_F(NodoFalsoPrueba, MarcadoSinRespuestaFalloInyectadoYProtocoloDistinto) {
    correr([&]() -> asio::awaitable<void> {
        DireccionNodo nadie{llave_de_secreto(secreto_nuevo()), std::nullopt};
        EXPECT_FALSE(co_await a_tiempo(a->marcar(nadie, ALPN), 100ms));  // waits like a real dial

        DireccionNodo hacia_b{b->llave_publica(), std::nullopt};
        b->fallar_marcados(Error("sin ruta"));
        auto r = co_await a->marcar(hacia_b, ALPN);
        CO_EXIGIR(!r);
        EXPECT_EQ(r.error().mostrar(), "sin ruta");
        b->fallar_marcados(std::nullopt);
        std::string otro = "otro";
        EXPECT_FALSE(co_await a->marcar(hacia_b, otro));
    }());
}

TEST_F(NodoFalsoPrueba, CerrarElNodoTerminaAceptarYEnLineaEsperaAlTest) {
    a->fijar_en_linea(false);
    correr([&]() -> asio::awaitable<void> {
        EXPECT_FALSE(co_await a_tiempo(a->esperar_en_linea(), 50ms));
        a->fijar_en_linea(true);
        EXPECT_TRUE(co_await a_tiempo(a->esperar_en_linea(), 1000ms));

        auto p = co_await conectar(*a, *b);
        CO_EXIGIR(p.a && p.b);
        auto aceptar = [&]() -> asio::awaitable<std::shared_ptr<Intento>> { co_return co_await b->aceptar(); };
        auto cerrar = [&]() -> asio::awaitable<void> {
            co_await dormir(20ms);
            co_await b->cerrar();
        };
        auto intento = co_await (aceptar() && cerrar());
        EXPECT_EQ(intento, nullptr);
        auto visto = co_await p.a->cerrada();
        EXPECT_FALSE(visto.local);
    }());
}

}  // namespace
}  // namespace brinvel::nodo::prueba
