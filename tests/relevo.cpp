// The relay server and its client on loopback: forwarding by key, the key
// proof, limits, reconnection, TLS checks, the frames.

#include "apoyo/relevo_test.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace {

// ---------------------------------------------------------------------------

TEST_F(Relevo, DosClientesIntercambianPaquetesPorLlave) {
    auto s = arrancar(opciones());
    auto a = cliente(s->puerto(), 1);
    auto b = cliente(s->puerto(), 2);
    en_linea(*a);
    en_linea(*b);
    EXPECT_EQ(a->llave(), llave_de_semilla(semilla(1)));

    auto obs = a->direccion_observada();
    ASSERT_TRUE(obs);
    EXPECT_EQ(obs->address(), asio::ip::make_address("127.0.0.1"));
    EXPECT_NE(obs->port(), 0);

    for (size_t tam : {size_t{1}, size_t{1200}, MAXIMO_PAQUETE_RELEVO}) {
        std::vector<uint8_t> p(tam);
        for (size_t i = 0; i < tam; ++i) p[i] = static_cast<uint8_t>(i * 7 + tam);
        a->enviar(b->llave(), p);
        auto r = correr(rt.ejecutor(), recibir_antes_de(*b, 5s));
        ASSERT_TRUE(r) << "tamaño " << tam;
        EXPECT_EQ(r->origen, a->llave());
        EXPECT_EQ(r->datos, p);

        b->enviar(r->origen, r->datos);  // and back
        auto eco = correr(rt.ejecutor(), recibir_antes_de(*a, 5s));
        ASSERT_TRUE(eco);
        EXPECT_EQ(eco->origen, b->llave());
        EXPECT_EQ(eco->datos, p);
    }

    // A packet over the limit is dropped by the sender; the next one still arrives.
    a->enviar(b->llave(), std::vector<uint8_t>(MAXIMO_PAQUETE_RELEVO + 1, 9));
    a->enviar(b->llave(), bytes_de("siguiente"));
    auto r = correr(rt.ejecutor(), recibir_antes_de(*b, 5s));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->datos, bytes_de("siguiente"));
}

// Packets queued together (the last one shorter, one of them over the limit)
// arrive whole and in order through batch receives, each with its sender.
TEST_F(Relevo, VariosPaquetesDeUnaVezLleganEnOrdenPorLotes) {
    auto s = arrancar(opciones());
    auto a = cliente(s->puerto(), 1);
    auto b = cliente(s->puerto(), 2);
    EXPECT_EQ(a->rtt().count(), 0);
    en_linea(*a);
    en_linea(*b);
    EXPECT_GT(a->rtt().count(), 0);

    constexpr size_t SEGMENTO = 1200, CUANTOS = 300;
    std::vector<uint8_t> datos(SEGMENTO * CUANTOS - 17);
    for (size_t i = 0; i < datos.size(); ++i) datos[i] = static_cast<uint8_t>(i * 31 + i / SEGMENTO);
    a->enviar_varios(b->llave(), datos, SEGMENTO);
    // Cut over the limit: nothing of it goes, and what follows still does.
    a->enviar_varios(b->llave(), std::vector<uint8_t>(MAXIMO_PAQUETE_RELEVO + 1, 7), MAXIMO_PAQUETE_RELEVO + 1);
    a->enviar(b->llave(), bytes_de("fin"));

    auto recibidos = correr(rt.ejecutor(), [&]() -> awaitable<std::vector<std::vector<uint8_t>>> {
        std::vector<std::vector<uint8_t>> todos;
        LoteRelevo lote;
        while (todos.size() < CUANTOS + 1) {
            if (!co_await b->recibir_lote(lote)) break;
            EXPECT_FALSE(lote.empty());
            for (size_t i = 0; i < lote.size(); ++i) {
                EXPECT_EQ(lote.origen(i), a->llave());
                todos.emplace_back(lote.datos(i).begin(), lote.datos(i).end());
            }
        }
        co_return todos;
    }());
    ASSERT_EQ(recibidos.size(), CUANTOS + 1);
    for (size_t i = 0; i < CUANTOS; ++i) {
        size_t inicio = i * SEGMENTO, fin = std::min(inicio + SEGMENTO, datos.size());
        ASSERT_EQ(recibidos[i], std::vector<uint8_t>(datos.begin() + inicio, datos.begin() + fin)) << "paquete " << i;
    }
    EXPECT_EQ(recibidos.back(), bytes_de("fin"));
}

// Pairs that send to each other at once, both ways: each packet still
// arrives once, whole, in order, from its sender, and nothing is dropped.
TEST_F(Relevo, VariasParejasCruzanALaVezEnAmbosSentidos) {
    auto s = arrancar(opciones());
    constexpr size_t PAREJAS = 3, SEGMENTO = 1200, CUANTOS = 400;
    std::vector<std::shared_ptr<ClienteRelevo>> c;
    for (size_t i = 0; i < 2 * PAREJAS; ++i) c.push_back(cliente(s->puerto(), uint8_t(10 + i)));
    for (auto& x : c) en_linea(*x);
    auto par = [](size_t i) { return i ^ 1; };
    auto paquete = [](size_t de, size_t n, size_t k) { return static_cast<uint8_t>(de * 131 + n * 7 + k); };

    for (size_t i = 0; i < c.size(); ++i) {
        std::vector<uint8_t> datos(SEGMENTO * CUANTOS);
        for (size_t n = 0; n < CUANTOS; ++n)
            for (size_t k = 0; k < SEGMENTO; ++k) datos[n * SEGMENTO + k] = paquete(i, n, k);
        c[i]->enviar_varios(c[par(i)]->llave(), datos, SEGMENTO);
    }
    auto recibir = [&](size_t i) -> awaitable<size_t> {
        size_t n = 0;
        LoteRelevo lote;
        while (n < CUANTOS) {
            if (!co_await c[i]->recibir_lote(lote)) break;
            for (size_t j = 0; j < lote.size(); ++j, ++n) {
                EXPECT_EQ(lote.origen(j), c[par(i)]->llave());
                auto d = lote.datos(j);
                const bool entero = d.size() == SEGMENTO && d[0] == paquete(par(i), n, 0) &&
                                    d[SEGMENTO - 1] == paquete(par(i), n, SEGMENTO - 1);
                if (!entero) {
                    ADD_FAILURE() << "cliente " << i << ", paquete " << n;
                    co_return n;
                }
            }
        }
        co_return n;
    };
    std::vector<std::future<size_t>> llegados;
    for (size_t i = 0; i < c.size(); ++i)
        llegados.push_back(asio::co_spawn(rt.ejecutor(), recibir(i), asio::use_future));
    for (size_t i = 0; i < c.size(); ++i) {
        if (llegados[i].wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "cliente " << i << " sigue esperando";
            for (auto& x : c) x->detener();  // ends the waits
        }
        EXPECT_EQ(llegados[i].get(), CUANTOS) << "cliente " << i;
    }
    EXPECT_EQ(s->estadisticas().descartados, 0u);
}

TEST_F(Relevo, ParAusenteSeAvisaYDetenerTerminaRecibir) {
    auto s = arrancar(opciones());
    auto a = cliente(s->puerto(), 1);
    en_linea(*a);
    std::promise<LlavePublica> avisado;
    std::atomic<bool> una{false};
    a->al_par_ausente_para_pruebas([&](const LlavePublica& k) {
        if (!una.exchange(true)) avisado.set_value(k);
    });
    auto ausente = llave_de_semilla(semilla(77));
    a->enviar(ausente, bytes_de("¿hay alguien?"));
    auto f = avisado.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(f.get(), ausente);

    // A receive pending when the client stops ends with nullopt, and so do later ones.
    auto hilo = asio::make_strand(rt.ejecutor());
    auto pendiente = asio::co_spawn(hilo, a->recibir(), asio::use_future);
    // Behind the receive's start on the same strand: it waits by then.
    auto detenido = asio::post(hilo, asio::use_future([a] { a->detener(); }));
    ASSERT_EQ(detenido.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(pendiente.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(pendiente.get());
    EXPECT_FALSE(correr(rt.ejecutor(), a->recibir()));
    EXPECT_TRUE(esperar_que([&] { return !a->en_linea(); }));
}

TEST_F(Relevo, UnaEsperaCanceladaNoHacePerderPaquetes) {
    auto s = arrancar(opciones());
    auto b = cliente(s->puerto(), 2);
    en_linea(*b);
    std::promise<void> barrera;
    b->al_par_ausente_para_pruebas([&](const LlavePublica&) { barrera.set_value(); });

    EXPECT_FALSE(correr(rt.ejecutor(), recibir_antes_de(*b, 30ms)));  // a wait given up
    // Packets to itself, then a frame to an absent key: the server answers in
    // order, so when "peer gone" arrives the three packets were already read.
    for (auto t : {"uno", "dos", "tres"}) b->enviar(b->llave(), bytes_de(t));
    b->enviar(llave_de_semilla(semilla(77)), bytes_de("x"));
    auto f = barrera.get_future();
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    for (auto t : {"uno", "dos", "tres"}) {
        auto r = correr(rt.ejecutor(), recibir_antes_de(*b, 5s));
        ASSERT_TRUE(r) << t;
        EXPECT_EQ(r->datos, bytes_de(t));
    }
}

TEST_F(Relevo, PruebaDeLlaveMalHechaSeRechaza) {
    auto s = arrancar(opciones());
    const auto mia = semilla(5);
    struct Caso {
        const char* nombre;
        std::function<std::vector<uint8_t>(std::span<const uint8_t> desafio)> identidad;
        bool aceptada;
    };
    const std::vector<Caso> casos = {
        {"correcta", [&](auto d) { return identidad_para(mia, d); }, true},
        {"firma de otro desafío",
         [&](auto) {
             std::array<uint8_t, 32> otro;
             randombytes_buf(otro.data(), otro.size());
             return identidad_para(mia, otro);
         },
         false},
        {"firma alterada",
         [&](auto d) {
             auto t = identidad_para(mia, d);
             t.back() ^= 1;
             return t;
         },
         false},
        {"llave ajena con firma propia",
         [&](auto d) {
             auto t = identidad_para(mia, d);
             auto ajena = llave_de_semilla(semilla(6));
             std::copy(ajena.bytes.begin(), ajena.bytes.end(), t.begin() + ENCABEZADO_TRAMA);
             return t;
         },
         false},
        {"identidad corta",
         [&](auto d) {
             auto t = identidad_para(mia, d);
             std::vector<uint8_t> corta;
             agregar_trama(corta, TipoTrama::identidad, std::span(t).subspan(ENCABEZADO_TRAMA, 64));
             return corta;
         },
         false},
        {"otra trama en su lugar", [&](auto) { return trama_enviar(llave_de_semilla(semilla(6)), bytes_de("hola")); },
         false},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Crudo c(rt.ejecutor());
        auto resultado = correr(rt.ejecutor(), [&]() -> awaitable<std::optional<TipoTrama>> {
            EXPECT_FALSE(co_await conectar_crudo(c, s->puerto()));
            auto d = co_await leer_crudo(c);
            EXPECT_TRUE(d && d->first == TipoTrama::desafio && d->second.size() == TAMANO_DESAFIO);
            if (!d) co_return std::nullopt;
            auto identidad = caso.identidad(d->second);
            co_await escribir_crudo(c, identidad);
            auto r = co_await leer_crudo(c);
            co_return r ? std::optional(r->first) : std::nullopt;
        }());
        if (caso.aceptada)
            EXPECT_EQ(resultado, TipoTrama::bienvenida);
        else
            EXPECT_FALSE(resultado) << "el servidor debía cerrar sin dar la bienvenida";
    }
    EXPECT_EQ(s->estadisticas().rechazadas, casos.size() - 1);
}

TEST_F(Relevo, QuienNoSePresentaATiempoQuedaFuera) {
    auto o = opciones();
    o.limite_sin_autenticar = 300ms;
    auto s = arrancar(o);
    struct Caso {
        const char* nombre;
        bool tls_y_pedido;  // otherwise it connects and says nothing at all
    };
    for (Caso caso : {Caso{"callado tras conectar", false}, Caso{"callado tras el desafío", true}}) {
        SCOPED_TRACE(caso.nombre);
        Crudo c(rt.ejecutor());
        bool cerrado = correr(rt.ejecutor(), [&]() -> awaitable<bool> {
            if (caso.tls_y_pedido) {
                EXPECT_FALSE(co_await conectar_crudo(c, s->puerto()));
                auto d = co_await leer_crudo(c);
                EXPECT_TRUE(d && d->first == TipoTrama::desafio);
                co_return !(co_await leer_crudo(c));
            }
            EXPECT_FALSE(co_await conectar_tcp(c, s->puerto()));
            std::array<uint8_t, 16> b;
            auto [e, n] = co_await c.flujo.next_layer().async_read_some(asio::buffer(b), USAR);
            co_return (e && n == 0);
        }());
        EXPECT_TRUE(cerrado);
    }
    EXPECT_TRUE(esperar_que([&] { return s->estadisticas().conexiones == 0; }));
    EXPECT_EQ(s->estadisticas().rechazadas, 2u);
}

TEST_F(Relevo, LaLlaveDeOrigenNoSePuedeFalsificar) {
    auto s = arrancar(opciones());
    auto b = cliente(s->puerto(), 2);
    auto victima = cliente(s->puerto(), 3);
    en_linea(*b);
    en_linea(*victima);

    // An attacker proves its own key, then tries to pass packets off as the victim's.
    Crudo atacante(rt.ejecutor());
    const auto llave_atacante = llave_de_semilla(semilla(4));
    ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(atacante, s->puerto(), semilla(4))));
    correr(rt.ejecutor(), [&]() -> awaitable<void> {
        std::vector<uint8_t> t;
        // A server-to-client frame naming the victim as source is not the attacker's to send.
        agregar_trama(t, TipoTrama::recibido, victima->llave().bytes, bytes_de("falso"));
        // A packet whose bytes start with the victim's key is just bytes.
        std::vector<uint8_t> disfrazado(victima->llave().bytes.begin(), victima->llave().bytes.end());
        disfrazado.push_back('!');
        auto e = trama_enviar(b->llave(), disfrazado);
        t.insert(t.end(), e.begin(), e.end());
        co_await escribir_crudo(atacante, t);
    }());
    auto r = correr(rt.ejecutor(), recibir_antes_de(*b, 5s));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->origen, llave_atacante);
    EXPECT_EQ(r->datos.back(), '!');
    EXPECT_FALSE(correr(rt.ejecutor(), recibir_antes_de(*b, 200ms))) << "la trama falsa no debía llegar";

    // Claiming the victim's key without its secret does not take its place.
    Crudo impostor(rt.ejecutor());
    bool entro = correr(rt.ejecutor(), [&]() -> awaitable<bool> {
        co_await conectar_crudo(impostor, s->puerto());
        auto d = co_await leer_crudo(impostor);
        if (!d) co_return false;
        auto t = identidad_para(semilla(4), d->second);
        std::copy(victima->llave().bytes.begin(), victima->llave().bytes.end(), t.begin() + ENCABEZADO_TRAMA);
        co_await escribir_crudo(impostor, t);
        co_return (co_await leer_crudo(impostor)).has_value();
    }());
    EXPECT_FALSE(entro);
    b->enviar(victima->llave(), bytes_de("para la víctima"));
    auto v = correr(rt.ejecutor(), recibir_antes_de(*victima, 5s));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->datos, bytes_de("para la víctima"));
}

TEST_F(Relevo, UnaConexionNuevaDeLaMismaLlaveReemplazaALaAnterior) {
    auto s = arrancar(opciones());
    auto a = cliente(s->puerto(), 1);
    en_linea(*a);
    Crudo vieja(rt.ejecutor());
    ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(vieja, s->puerto(), semilla(9))));
    auto nueva = cliente(s->puerto(), 9);
    en_linea(*nueva);
    // The old connection is closed by the server; its key's packets go to the new one.
    EXPECT_FALSE(correr(rt.ejecutor(), leer_crudo(vieja)));
    a->enviar(nueva->llave(), bytes_de("a la nueva"));
    auto r = correr(rt.ejecutor(), recibir_antes_de(*nueva, 5s));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->datos, bytes_de("a la nueva"));
    EXPECT_TRUE(esperar_que([&] { return s->estadisticas().autenticados == 2; }));
}

// B sends `vueltas` numbered packets to C, which echoes each; every echo must come back.
awaitable<int> ida_y_vuelta(ClienteRelevo& b, ClienteRelevo& c, int vueltas) {
    int completas = 0;
    for (int i = 0; i < vueltas; ++i) {
        auto p = bytes_de("vuelta " + std::to_string(i));
        b.enviar(c.llave(), p);
        auto en_c = co_await recibir_antes_de(c, 5000ms);
        if (!en_c) break;
        c.enviar(en_c->origen, en_c->datos);
        auto en_b = co_await recibir_antes_de(b, 5000ms);
        if (!en_b || en_b->datos != p) break;
        ++completas;
    }
    co_return completas;
}

// Floods `destino` from an authenticated raw connection until `basta`; gives the frames sent.
awaitable<size_t> inundar(Crudo& c, LlavePublica destino, std::atomic<bool>& basta, size_t minimo) {
    std::vector<uint8_t> lote;
    std::vector<uint8_t> paquete(1000, 0xAB);
    while (lote.size() < 60'000) {
        auto t = trama_enviar(destino, paquete);
        lote.insert(lote.end(), t.begin(), t.end());
    }
    const size_t por_lote = lote.size() / (ENCABEZADO_TRAMA + 32 + paquete.size());
    size_t enviados = 0;
    while (!basta || enviados < minimo) {
        if (co_await escribir_crudo(c, lote)) break;
        enviados += por_lote;
    }
    co_return enviados;
}

TEST_F(Relevo, UnaInundacionAUnaLlaveAusenteNoFrenaALosDemas) {
    auto o = opciones();
    o.ausentes_rafaga = 20;
    o.ausentes_por_segundo = 10;
    auto s = arrancar(o);
    auto b = cliente(s->puerto(), 2);
    auto c = cliente(s->puerto(), 3);
    en_linea(*b);
    en_linea(*c);
    Crudo inundador(rt.ejecutor());
    ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(inundador, s->puerto(), semilla(4))));

    auto inicio = std::chrono::steady_clock::now();
    std::atomic<bool> basta{false};
    auto flood = asio::co_spawn(rt.ejecutor(), inundar(inundador, llave_de_semilla(semilla(99)), basta, 20'000),
                                asio::use_future);
    EXPECT_EQ(correr(rt.ejecutor(), ida_y_vuelta(*b, *c, 300)), 300);
    basta = true;
    ASSERT_EQ(flood.wait_for(60s), std::future_status::ready);
    EXPECT_GE(flood.get(), 20'000u);
    // Let the server get through what is still in flight.
    EXPECT_TRUE(esperar_que([&] {
        auto e = s->estadisticas();
        return e.ausentes + e.ausentes_callados >= 20'000;
    }));
    double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    auto e = s->estadisticas();
    EXPECT_LE(double(e.ausentes), o.ausentes_rafaga + o.ausentes_por_segundo * segundos + 1);
    EXPECT_GE(e.ausentes_callados, 19'000u);
}

TEST_F(Relevo, UnDestinoQueNoLeeNoFrenaALosDemas) {
    auto o = opciones();
    o.maximo_cola = 64 * 1024;
    auto s = arrancar(o);
    auto b = cliente(s->puerto(), 2);
    auto c = cliente(s->puerto(), 3);
    en_linea(*b);
    en_linea(*c);
    Crudo dormido(rt.ejecutor());  // proves its key, then never reads
    ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(dormido, s->puerto(), semilla(5))));
    Crudo inundador(rt.ejecutor());
    ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(inundador, s->puerto(), semilla(4))));

    std::atomic<bool> basta{false};
    auto flood = asio::co_spawn(rt.ejecutor(), inundar(inundador, llave_de_semilla(semilla(5)), basta, 30'000),
                                asio::use_future);
    EXPECT_EQ(correr(rt.ejecutor(), ida_y_vuelta(*b, *c, 300)), 300);
    basta = true;
    ASSERT_EQ(flood.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(esperar_que([&] { return s->estadisticas().descartados > 0; }))
        << "30 MB hacia quien no lee debían desbordar su cola";
}

// A full table closes a newcomer at once when every place holds a proven
// key; an unproven connection gives its place to the newcomer instead.
TEST_F(Relevo, MasConexionesQueElLimiteSeCierranAlAceptarlas) {
    auto cerrada = [&](Crudo& c) {
        return correr(rt.ejecutor(), [&]() -> awaitable<bool> {
            std::array<uint8_t, 16> b;
            auto [e, n] = co_await c.flujo.next_layer().async_read_some(asio::buffer(b), USAR);
            co_return (e && n == 0);
        }());
    };
    {
        SCOPED_TRACE("dos probadas");
        auto o = opciones();
        o.maximo_conexiones = 2;
        auto s = arrancar(o);
        Crudo uno(rt.ejecutor()), dos(rt.ejecutor()), tres(rt.ejecutor());
        ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(uno, s->puerto(), semilla(1))));
        ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(dos, s->puerto(), semilla(2))));
        ASSERT_FALSE(correr(rt.ejecutor(), conectar_tcp(tres, s->puerto())));
        EXPECT_TRUE(cerrada(tres));
        EXPECT_EQ(s->estadisticas().rechazadas, 1u);
        EXPECT_EQ(s->estadisticas().conexiones, 2u);
    }
    {
        SCOPED_TRACE("una sin probar");
        auto o = opciones();
        o.maximo_conexiones = 2;
        auto s = arrancar(o);
        Crudo uno(rt.ejecutor()), dos(rt.ejecutor()), tres(rt.ejecutor());
        ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(uno, s->puerto(), semilla(1))));
        ASSERT_FALSE(correr(rt.ejecutor(), conectar_tcp(dos, s->puerto())));  // counts while unproven too
        ASSERT_TRUE(esperar_que([&] { return s->estadisticas().conexiones == 2; }));
        ASSERT_FALSE(correr(rt.ejecutor(), conectar_tcp(tres, s->puerto())));
        EXPECT_TRUE(cerrada(dos));
        // Once the closed one is counted, the two held are the proven one and the newcomer.
        EXPECT_TRUE(esperar_que([&] {
            const auto e = s->estadisticas();
            return e.rechazadas == 1 && e.conexiones == 2;
        }));
        EXPECT_EQ(s->estadisticas().autenticados, 1u);
    }
}

TEST_F(Relevo, ElLatidoMantieneVivaLaConexionCallada) {
    // Pings far more often than the limit, so a busy machine's pauses
    // between them stay well inside it.
    auto o = opciones();
    o.limite_silencio = 1500ms;
    auto s = arrancar(o);
    // Without pings the server lets a quiet connection go.
    Crudo mudo(rt.ejecutor());
    ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(mudo, s->puerto(), semilla(4))));
    EXPECT_FALSE(correr(rt.ejecutor(), leer_crudo(mudo))) << "el servidor debía cerrar la conexión callada";

    // A client that pings while quiet keeps the same connection (same observed port).
    auto t = tiempos_cortos();
    t.latido = 100ms;
    t.silencio_maximo = 10s;
    auto c = ClienteRelevo::crear(rt.ejecutor(), "https://127.0.0.1:" + std::to_string(s->puerto()), semilla(5),
                                  (CERTIFICADOS / "ca.pem").string(), t);
    c->iniciar();
    en_linea(*c);
    auto antes = c->direccion_observada();
    // Quiet for a span well past the server's limit.
    std::this_thread::sleep_for(3 * o.limite_silencio);
    EXPECT_TRUE(c->en_linea());
    EXPECT_EQ(c->direccion_observada(), antes);
    EXPECT_EQ(s->estadisticas().autenticados, 1u);
}

TEST_F(Relevo, UnServidorQueNoContestaNoRetieneAlCliente) {
    // Accepts TCP and never says a word.
    tcp::acceptor mudo(rt.ejecutor(), tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::atomic<int> aceptadas{0};
    std::vector<tcp::socket> abiertas;
    std::mutex m;
    std::function<void()> aceptar = [&] {
        mudo.async_accept([&](error_code e, tcp::socket s) {
            if (e) return;
            ++aceptadas;
            std::lock_guard l(m);
            abiertas.push_back(std::move(s));
            aceptar();
        });
    };
    aceptar();
    auto t = tiempos_cortos();
    t.plazo_conexion = 200ms;
    auto c = ClienteRelevo::crear(rt.ejecutor(), "https://127.0.0.1:" + std::to_string(mudo.local_endpoint().port()),
                                  semilla(1), (CERTIFICADOS / "ca.pem").string(), t);
    c->iniciar();
    EXPECT_TRUE(esperar_que([&] { return aceptadas >= 3; })) << "debía rendirse y volver a intentar";
    EXPECT_FALSE(c->en_linea());
    c->detener();
    std::promise<void> cerrado;
    asio::post(rt.ejecutor(), [&] {
        mudo.close();
        cerrado.set_value();
    });
    cerrado.get_future().wait();
}

TEST_F(Relevo, TramaDemasiadoGrandeCierraLaConexion) {
    auto s = arrancar(opciones());
    Crudo c(rt.ejecutor());
    ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(c, s->puerto(), semilla(4))));
    bool cerrado = correr(rt.ejecutor(), [&]() -> awaitable<bool> {
        const size_t cuerpo = MAXIMO_CUERPO_TRAMA + 1;
        std::vector<uint8_t> t = {uint8_t(TipoTrama::enviar), uint8_t(cuerpo >> 8), uint8_t(cuerpo)};
        t.resize(ENCABEZADO_TRAMA + cuerpo);
        co_await escribir_crudo(c, t);
        co_return !(co_await leer_crudo(c));
    }());
    EXPECT_TRUE(cerrado);
}

TEST_F(Relevo, ElClienteVuelveCuandoElServidorReinicia) {
    auto s = arrancar(opciones());
    const uint16_t puerto = s->puerto();
    auto a = cliente(puerto, 1);
    auto b = cliente(puerto, 2);
    en_linea(*a);
    en_linea(*b);

    s->detener();
    s.reset();
    EXPECT_TRUE(esperar_que([&] { return !a->en_linea() && !b->en_linea(); }));
    a->enviar(b->llave(), bytes_de("al vacío"));  // offline: dropped, not kept for later

    auto o = opciones();
    o.escuchar.port(puerto);
    s = arrancar(o);
    ASSERT_TRUE(s);
    en_linea(*a);
    en_linea(*b);
    a->enviar(b->llave(), bytes_de("de vuelta"));
    auto r = correr(rt.ejecutor(), recibir_antes_de(*b, 5s));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->datos, bytes_de("de vuelta"));
}

TEST_F(Relevo, SoloSeConfiaEnServidoresVerificados) {
    auto o = opciones();
    o.escuchar = tcp::endpoint(asio::ip::make_address("0.0.0.0"), 0);
    auto s = arrancar(o);
    struct Caso {
        const char* nombre;
        std::string host;
        bool con_ca;
        bool en_linea;
    };
    const Caso casos[] = {
        {"nombre del certificado", "localhost", true, true},
        {"sin la CA local", "127.0.0.1", false, false},
        {"dirección que el certificado no nombra", "127.0.0.2", true, false},
    };
    uint8_t n = 10;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        uint64_t rechazos_antes = s->estadisticas().rechazadas;
        auto c = cliente(s->puerto(), n++,
                         caso.con_ca ? std::optional((CERTIFICADOS / "ca.pem").string()) : std::nullopt, caso.host);
        if (caso.en_linea) {
            en_linea(*c);
        } else {
            // The server sees the refused handshake; the client never goes online.
            EXPECT_TRUE(esperar_que([&] { return s->estadisticas().rechazadas > rechazos_antes; }));
            EXPECT_FALSE(c->en_linea());
        }
        c->detener();
    }
}

TEST(TramaRelevo, SeMideAntesDeLeerse) {
    std::vector<uint8_t> t;
    agregar_trama(t, TipoTrama::ping, bytes_de("12345678"));
    for (size_t corte = 0; corte < t.size(); ++corte)
        EXPECT_EQ(medir_trama(std::span(t).first(corte)).value(), 0u) << "incompleta con " << corte << " bytes";
    t.push_back(0xFF);  // the start of the next frame is not part of this one
    EXPECT_EQ(medir_trama(t).value(), ENCABEZADO_TRAMA + 8);
    auto tr = leer_trama(t);
    EXPECT_EQ(tr.tipo, TipoTrama::ping);
    EXPECT_EQ(std::vector<uint8_t>(tr.cuerpo.begin(), tr.cuerpo.end()), bytes_de("12345678"));

    const size_t demasiado = MAXIMO_CUERPO_TRAMA + 1;
    std::vector<uint8_t> grande = {0x10, uint8_t(demasiado >> 8), uint8_t(demasiado)};
    EXPECT_FALSE(medir_trama(grande)) << "se rechaza por el encabezado, sin esperar el cuerpo";

    for (auto dir : {"203.0.113.7", "2001:db8::1", "::ffff:198.51.100.2"}) {
        udp::endpoint e(asio::ip::make_address(dir), 40001);
        auto d = decodificar_direccion(codificar_direccion(e));
        ASSERT_TRUE(d) << dir;
        EXPECT_EQ(d->address(), sin_mapeo(e.address())) << dir;
        EXPECT_EQ(d->port(), 40001);
    }
}

// ---- Abuse ----

size_t memoria_residente() {
    std::ifstream f("/proc/self/statm");
    size_t total = 0, residente = 0;
    f >> total >> residente;
    return residente * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Silent connections from one address take only that address's places; a
// client from elsewhere still gets in, and the memory they held goes back.
TEST_F(Relevo, UnaDireccionNoTomaTodasLasPlazas) {
    auto o = opciones();
    o.maximo_conexiones = 1000;
    o.maximo_por_cliente = 50;
    auto s = arrancar(o);
    auto b = cliente(s->puerto(), 2);
    en_linea(*b);
    const size_t antes = memoria_residente();
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> callados;
    for (int i = 0; i < 600; ++i) {
        auto c = std::make_unique<tcp::socket>(io);
        c->open(tcp::v4());
        c->bind({asio::ip::make_address("127.0.0.2"), 0});
        error_code e;
        c->connect({asio::ip::make_address("127.0.0.1"), s->puerto()}, e);
        if (!e) callados.push_back(std::move(c));
    }
    ASSERT_TRUE(esperar_que([&] { return s->estadisticas().rechazadas >= 550; }));
    EXPECT_EQ(s->estadisticas().conexiones, 51u);
    auto c = cliente(s->puerto(), 3);
    en_linea(*c);
    const size_t pico = memoria_residente();
    callados.clear();
    ASSERT_TRUE(esperar_que([&] { return s->estadisticas().conexiones == 2; }));
    const size_t despues = memoria_residente();
    std::printf("memoria residente: antes %zu KiB, pico %zu KiB, después %zu KiB\n", antes / 1024, pico / 1024,
                despues / 1024);
    // 50 silent connections of ≈ 124 KiB each at most, and less than that left behind.
    EXPECT_LT(pico, antes + 50 * 200 * 1024);
    // Nothing more held once the flood has gone (the test's own client and
    // sockets share this process, so the figure after is not the server's alone).
    EXPECT_LE(despues, pico + 512 * 1024);
}

// Silent connections from a handful of addresses, each under its own limit,
// fill every place and take it again as soon as it is freed; a client from
// another address still gets in: it takes an unproven place of the address
// holding most.
TEST_F(Relevo, UnasPocasDireccionesNoLlenanElServidor) {
    auto o = opciones();
    o.maximo_conexiones = 64;
    o.maximo_por_cliente = 8;
    auto s = arrancar(o);
    prueba::ConexionesCalladas inundacion(s->puerto(), 16, 8);
    ASSERT_TRUE(esperar_que([&] { return s->estadisticas().conexiones >= o.maximo_conexiones; }));
    int dentro = 0;
    for (uint8_t i = 0; i < 20; ++i) {
        Crudo c(rt.ejecutor());
        dentro += correr(rt.ejecutor(), autenticar_crudo(c, s->puerto(), semilla(100 + i)));
    }
    std::printf("clientes honestos con %zu plazas llenas desde 16 direcciones: %d de 20\n", o.maximo_conexiones,
                dentro);
    EXPECT_GE(dentro, 19);
}

// One silent connection from each of somewhat more addresses than the relay
// has places (as 10,300 against its 10,000, here scaled down) fills every
// place and takes it again as soon as it is freed: honest clients still log
// in, whether the addresses share a few /24 blocks or each has its own.
TEST_F(Relevo, MuchasDireccionesNoLlenanElServidor) {
    constexpr size_t PLAZAS = 1000, ATACANTES = 1030;
    constexpr int HONESTOS = 16;
    const struct {
        const char* nombre;
        size_t por_bloque;
    } casos[] = {{"1030 direcciones en 5 bloques /24", 250}, {"1030 direcciones, cada una en su /24", 1}};
    for (const auto& c : casos) {
        auto o = opciones();
        o.maximo_conexiones = PLAZAS;
        auto s = arrancar(o);
        prueba::ConexionesCalladas inundacion({asio::ip::make_address("127.0.0.1"), s->puerto()},
                                              prueba::direcciones_locales(ATACANTES, c.por_bloque));
        ASSERT_TRUE(esperar_que([&] { return s->estadisticas().conexiones >= PLAZAS; }, 60s))
            << c.nombre << ": " << s->estadisticas().conexiones;
        int dentro = 0;
        for (uint8_t i = 0; i < HONESTOS; ++i) {
            Crudo h(rt.ejecutor());
            dentro += correr(rt.ejecutor(), autenticar_crudo(h, s->puerto(), semilla(100 + i)));
        }
        std::printf("%s: %d de %d clientes honestos entraron\n", c.nombre, dentro, HONESTOS);
        EXPECT_GE(dentro, 15) << c.nombre;
    }
}

// Clients that never read cannot make the relay hold more than its budget;
// the others' packets still pass.
TEST_F(Relevo, LasColasTienenUnPresupuestoComun) {
    auto o = opciones();
    o.maximo_cola = 1024 * 1024;
    o.presupuesto_colas = 512 * 1024;
    auto s = arrancar(o);
    auto [b, c] = pareja_en_linea(s->puerto());
    std::vector<std::unique_ptr<Crudo>> dormidos, inundadores;
    std::vector<std::future<size_t>> floods;
    std::atomic<bool> basta{false};
    for (uint8_t i = 0; i < 3; ++i) {
        dormidos.push_back(std::make_unique<Crudo>(rt.ejecutor()));
        ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(*dormidos.back(), s->puerto(), semilla(10 + i))));
        inundadores.push_back(std::make_unique<Crudo>(rt.ejecutor()));
        ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(*inundadores.back(), s->puerto(), semilla(20 + i))));
        floods.push_back(asio::co_spawn(rt.ejecutor(),
                                        inundar(*inundadores.back(), llave_de_semilla(semilla(10 + i)), basta, 5'000),
                                        asio::use_future));
    }
    uint64_t maximo = 0;
    EXPECT_EQ(correr(rt.ejecutor(),
                     [&]() -> awaitable<int> {
                         int n = co_await ida_y_vuelta(*b, *c, 200);
                         maximo = std::max(maximo, s->estadisticas().en_colas);
                         co_return n;
                     }()),
              200);
    basta = true;
    for (auto& f : floods) ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
    auto e = s->estadisticas();
    EXPECT_LE(std::max(maximo, e.en_colas), o.presupuesto_colas);
    EXPECT_GT(e.descartados, 0u);
}

// Floods each of `destinos` in turn with `por_destino` bytes, from an
// authenticated raw connection.
awaitable<void> inundar_uno_tras_otro(Crudo& c, std::vector<LlavePublica> destinos, size_t por_destino) {
    std::vector<uint8_t> paquete(MAXIMO_PAQUETE_RELEVO, 0xCD);
    for (const auto& d : destinos) {
        std::vector<uint8_t> lote;
        while (lote.size() < 64 * 1024) {
            auto t = trama_enviar(d, paquete);
            lote.insert(lote.end(), t.begin(), t.end());
        }
        for (size_t enviados = 0; enviados < por_destino; enviados += lote.size())
            if (co_await escribir_crudo(c, lote)) co_return;
    }
}

// Clients that prove their key and then never read pin what is written to
// them: queue room and TLS records. All of it is counted, so the budget
// bounds the relay's memory, and the others' packets still pass.
TEST_F(Relevo, QuienesNoLeenNoRetienenMasQueElPresupuesto) {
    constexpr size_t DORMIDOS = 100, INUNDADORES = 4;
    constexpr size_t POR_DORMIDO = 4 * 1024 * 1024;  // well past what the sockets take in
    // Not output: what the flooders send is read in buffers of its own; and
    // this process holds the clients too.
    constexpr size_t HOLGURA = 12 * 1024 * 1024;
    auto o = opciones();
    o.maximo_por_cliente = 200;
    o.presupuesto_colas = 4 * 1024 * 1024;
    auto s = arrancar(o);
    auto [b, c] = pareja_en_linea(s->puerto());
    std::vector<std::unique_ptr<Crudo>> dormidos, inundadores;
    std::vector<LlavePublica> llaves;
    for (uint8_t i = 0; i < DORMIDOS; ++i) {
        dormidos.push_back(std::make_unique<Crudo>(rt.ejecutor()));
        auto& socket = dormidos.back()->flujo.next_layer();
        socket.open(tcp::v4());
        socket.set_option(asio::socket_base::receive_buffer_size(4096));  // the kernel takes little for them
        ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(*dormidos.back(), s->puerto(), semilla(10 + i))));
        llaves.push_back(llave_de_semilla(semilla(10 + i)));
    }
    for (uint8_t i = 0; i < INUNDADORES; ++i) {
        inundadores.push_back(std::make_unique<Crudo>(rt.ejecutor()));
        ASSERT_TRUE(correr(rt.ejecutor(), autenticar_crudo(*inundadores.back(), s->puerto(), semilla(200 + i))));
    }
    const size_t antes = memoria_residente();
    std::atomic<bool> fin{false};
    size_t pico = antes;
    uint64_t retenidos = 0;
    std::thread vigia([&] {
        while (!fin) {
            pico = std::max(pico, memoria_residente());
            retenidos = std::max(retenidos, s->estadisticas().retenidos);
            std::this_thread::sleep_for(5ms);
        }
    });
    std::vector<std::future<void>> floods;
    for (size_t i = 0; i < INUNDADORES; ++i) {
        std::vector<LlavePublica> suyas;
        for (size_t d = i; d < DORMIDOS; d += INUNDADORES) suyas.push_back(llaves[d]);
        floods.push_back(asio::co_spawn(rt.ejecutor(), inundar_uno_tras_otro(*inundadores[i], suyas, POR_DORMIDO),
                                        asio::use_future));
    }
    for (auto& f : floods) ASSERT_EQ(f.wait_for(120s), std::future_status::ready);
    EXPECT_EQ(correr(rt.ejecutor(), ida_y_vuelta(*b, *c, 20)), 20);
    fin = true;
    vigia.join();
    auto e = s->estadisticas();
    std::printf(
        "presupuesto %zu KiB: retenidos como mucho %zu KiB, memoria residente +%zu KiB, %zu de %zu que no "
        "leen cerrados\n",
        o.presupuesto_colas / 1024, size_t(retenidos / 1024), (pico - antes) / 1024, size_t(e.cerrados_por_memoria),
        DORMIDOS);
    EXPECT_LE(pico - antes, o.presupuesto_colas + HOLGURA);
    // Closed clients' memory goes back a moment after they are closed.
    EXPECT_LE(retenidos, 2 * o.presupuesto_colas);
    EXPECT_GT(e.descartados, 0u);
}

}  // namespace
