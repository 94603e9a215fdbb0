#include "asincronia/bloqueante.hpp"
#include "asincronia/cerrojo_fifo.hpp"
#include "asincronia/cola.hpp"
#include "asincronia/limite.hpp"
#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "asincronia/una_vez.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace brinvel;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;

namespace {

// Runs one coroutine on the runtime and waits (bounded) for its result on this thread.
template <class T>
T correr(Runtime& rt, awaitable<T> a) {
    auto p = std::make_shared<std::promise<T>>();
    auto f = p->get_future();
    if constexpr (std::is_void_v<T>) {
        asio::co_spawn(asio::make_strand(rt.ejecutor()), std::move(a), [p](std::exception_ptr e) {
            if (e)
                p->set_exception(e);
            else
                p->set_value();
        });
    } else {
        asio::co_spawn(asio::make_strand(rt.ejecutor()), std::move(a), [p](std::exception_ptr e, T v) {
            if (e)
                p->set_exception(e);
            else
                p->set_value(std::move(v));
        });
    }
    if (f.wait_for(20s) != std::future_status::ready) throw std::runtime_error("la corrutina no terminó");
    return f.get();
}

awaitable<void> dormir(std::chrono::steady_clock::duration d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(use_awaitable);
}

bool esperar_hasta(const std::function<bool()>& condicion, std::chrono::milliseconds limite = 30s) {
    auto fin = std::chrono::steady_clock::now() + limite;
    while (!condicion()) {
        if (std::chrono::steady_clock::now() > fin) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool es_aborto(const std::exception_ptr& p) {
    try {
        std::rethrow_exception(p);
    } catch (const boost::system::system_error& e) {
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

}  // namespace

// --- Queues ---

TEST(Cola, EmisoresSoltadosMientrasElReceptorEsperaCierranTrasLoPendiente) {
    Runtime rt(2);
    auto [tx, rx] = cola<int>();
    auto hilo = asio::make_strand(rt.ejecutor());
    auto resultado = asio::co_spawn(
        hilo,
        [](ReceptorCola<int> rx) -> awaitable<std::vector<int>> {
            std::vector<int> v;
            while (auto x = co_await rx.recibir()) v.push_back(*x);
            co_return v;
        }(std::move(rx)),
        asio::use_future);
    // Posted behind the receiver's start on the same strand: it runs once the
    // receiver is suspended waiting.
    auto soltar = asio::post(hilo, asio::use_future([tx = std::move(tx)]() mutable {
                                 {
                                     auto copia = tx;
                                     EXPECT_TRUE(copia.enviar(1));
                                     EXPECT_TRUE(tx.enviar(2));
                                 }
                                 tx = EmisorCola<int>();  // the last sender goes
                             }));
    ASSERT_EQ(soltar.wait_for(20s), std::future_status::ready);
    ASSERT_EQ(resultado.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(resultado.get(), (std::vector<int>{1, 2}));
}

TEST(Cola, EnviarFallaEnSilencioSinReceptorOTrasCerrar) {
    auto [tx, rx] = cola<std::string>();
    EXPECT_TRUE(tx.enviar("a"));
    rx.cerrar();
    EXPECT_FALSE(tx.enviar("b"));
    EXPECT_EQ(rx.intentar_recibir(), "a");  // what was queued stays receivable
    EXPECT_EQ(rx.intentar_recibir(), std::nullopt);
    auto [tx2, rx2] = cola<int>();
    { auto soltado = std::move(rx2); }
    EXPECT_FALSE(tx2.enviar(1));
    EXPECT_FALSE(EmisorCola<int>().enviar(1));
}

TEST(Cola, EnviarDesdeHilosMientrasElReceptorEspera) {
    Runtime rt(4);
    constexpr int HILOS = 8, POR_HILO = 20000;
    auto [tx, rx] = cola<std::pair<int, int>>();
    auto recibidos = std::async(std::launch::async, [&rt, rx = std::move(rx)]() mutable {
        return correr(rt, [](ReceptorCola<std::pair<int, int>> rx) -> awaitable<std::vector<int>> {
            std::vector<int> siguiente(HILOS, 0);
            while (auto x = co_await rx.recibir()) {
                // Each thread's values arrive in the order sent, none twice, none missing.
                if (x->second != siguiente[x->first]) throw std::runtime_error("orden roto");
                ++siguiente[x->first];
            }
            co_return siguiente;
        }(std::move(rx)));
    });
    std::vector<std::thread> hilos;
    for (int h = 0; h < HILOS; ++h)
        hilos.emplace_back([h, tx = tx] {
            for (int i = 0; i < POR_HILO; ++i) ASSERT_TRUE(tx.enviar({h, i}));
        });
    tx = EmisorCola<std::pair<int, int>>();
    for (auto& h : hilos) h.join();
    EXPECT_EQ(recibidos.get(), std::vector<int>(HILOS, POR_HILO));
}

TEST(Cola, RecepcionBloqueanteEnHilosSimples) {
    auto [tx, rx] = cola<int>();
    std::thread productor([tx = std::move(tx)] {
        std::this_thread::sleep_for(10ms);
        tx.enviar(7);
    });
    EXPECT_EQ(rx.recibir_bloqueando(), 7);
    EXPECT_EQ(rx.recibir_bloqueando(), std::nullopt);  // the producer's sender is gone
    productor.join();

    auto [tx2, rx2] = cola<int>();
    auto antes = std::chrono::steady_clock::now();
    EXPECT_EQ(rx2.recibir_bloqueando_hasta(antes + 30ms), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - antes, 30ms);
    tx2.enviar(3);
    EXPECT_EQ(rx2.recibir_bloqueando_hasta(std::chrono::steady_clock::now() + 1s), 3);
}

TEST(Cola, AcotadaBloqueaAlEmisorMientrasEstaLlena) {
    Runtime rt(2);
    constexpr int N = 300;
    auto [tx, rx] = cola<int>(1);
    std::atomic<int> tomados{0};
    std::atomic<int> adelanto_maximo{0};
    std::thread captura([&, tx = std::move(tx)] {
        for (int i = 0; i < N; ++i) {
            ASSERT_TRUE(tx.enviar_bloqueando(i));
            // At most the value just sent waits in the queue.
            int adelanto = i + 1 - tomados.load();
            if (adelanto > adelanto_maximo) adelanto_maximo = adelanto;
        }
    });
    auto total = correr(rt, [](ReceptorCola<int> rx, std::atomic<int>& tomados) -> awaitable<int> {
        int esperado = 0;
        while (auto x = co_await rx.recibir()) {
            if (*x != esperado++) throw std::runtime_error("orden roto");
            if (esperado % 50 == 0) co_await dormir(2ms);
            ++tomados;
        }
        co_return esperado;
    }(std::move(rx), tomados));
    captura.join();
    EXPECT_EQ(total, N);
    EXPECT_LE(adelanto_maximo.load(), 2);
}

TEST(Cola, AcotadaSeLiberaAlIrseElReceptor) {
    auto [tx, rx] = cola<int>(1);
    EXPECT_TRUE(tx.enviar(1));
    EXPECT_FALSE(tx.enviar(2));  // full: the non-blocking form refuses
    auto bloqueado = std::async(std::launch::async, [tx = tx] { return tx.enviar_bloqueando(3); });
    EXPECT_EQ(bloqueado.wait_for(30ms), std::future_status::timeout);
    { auto soltado = std::move(rx); }
    EXPECT_FALSE(bloqueado.get());
}

TEST(Cola, EnviarEsperandoEnOrdenYSinPerdidas) {
    Runtime rt(4);
    auto [tx, rx] = cola<int>(2);
    constexpr int EMISORES = 4, POR_EMISOR = 500;
    for (int e = 0; e < EMISORES; ++e)
        lanzar(rt.ejecutor(), [](EmisorCola<int> tx, int e) -> awaitable<void> {
            for (int i = 0; i < POR_EMISOR; ++i)
                if (!co_await tx.enviar_esperando_para_pruebas(e * POR_EMISOR + i)) throw std::runtime_error("cerrada");
        }(tx, e));
    tx = EmisorCola<int>();
    auto vistos = correr(rt, [](ReceptorCola<int> rx) -> awaitable<std::vector<int>> {
        std::vector<int> ultimo(EMISORES, -1);
        std::vector<int> cuenta(EMISORES, 0);
        while (auto x = co_await rx.recibir()) {
            int e = *x / POR_EMISOR;
            if (*x <= ultimo[e]) throw std::runtime_error("orden roto");
            ultimo[e] = *x;
            ++cuenta[e];
        }
        co_return cuenta;
    }(std::move(rx)));
    EXPECT_EQ(vistos, std::vector<int>(EMISORES, POR_EMISOR));
}

// --- One-shot ---

TEST(UnaVez, EmisorSoltadoSinEnviarDespiertaAlReceptor) {
    Runtime rt(2);
    auto [tx, rx] = una_vez<int>();
    auto hilo = asio::make_strand(rt.ejecutor());
    auto r = asio::co_spawn(
        hilo,
        [](ReceptorUnico<int> rx) -> awaitable<std::optional<int>> { co_return co_await rx.recibir(); }(std::move(rx)),
        asio::use_future);
    // Behind the receiver's start on the same strand: the receiver waits by then.
    auto soltar = asio::post(hilo, asio::use_future([tx = std::move(tx)]() mutable { auto soltado = std::move(tx); }));
    ASSERT_EQ(soltar.wait_for(20s), std::future_status::ready);
    ASSERT_EQ(r.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(r.get(), std::nullopt);
}

TEST(UnaVez, ValorLlegaYReceptorSoltadoHaceFallarElEnvio) {
    Runtime rt(2);
    auto [tx, rx] = una_vez<std::string>();
    std::thread t([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(std::move(tx).enviar("sí"));
    });
    EXPECT_EQ(correr(rt,
                     [](ReceptorUnico<std::string> rx) -> awaitable<std::optional<std::string>> {
                         auto v = co_await rx.recibir();
                         if (co_await rx.recibir()) throw std::runtime_error("dos valores");
                         co_return v;
                     }(std::move(rx))),
              "sí");
    t.join();

    auto [tx2, rx2] = una_vez<int>();
    { auto soltado = std::move(rx2); }
    EXPECT_FALSE(std::move(tx2).enviar(1));
}

// --- Time limit and first of two ---

TEST(ConLimite, ValorATiempoYPlazoVencido) {
    Runtime rt(2);
    auto [tx, rx] = cola<int>();
    tx.enviar(5);
    EXPECT_EQ(correr(rt, con_limite(1s, rx.recibir())), std::optional<std::optional<int>>(5));
    EXPECT_EQ(correr(rt, con_limite(10ms, rx.recibir())), std::nullopt);
    // The cancelled receive left the queue usable.
    tx.enviar(6);
    EXPECT_EQ(correr(rt, con_limite(1s, rx.recibir())), std::optional<std::optional<int>>(6));
    EXPECT_TRUE(correr(rt, con_limite(1s, dormir(1ms))));
    EXPECT_FALSE(correr(rt, con_limite(1ms, dormir(5s))));
}

TEST(ConLimite, PlazoQueVenceMientrasLlegaElValorNoLoPierde) {
    Runtime rt(4);
    constexpr int N = 2000;
    auto [tx, rx] = cola<int>();
    std::atomic<int> tomados{0};
    // Each value is sent around the moment the receiver's limit runs out.
    std::thread emisor([&tomados, tx = std::move(tx)] {
        std::mt19937 azar(1);
        for (int i = 0; i < N; ++i) {
            auto limite = std::chrono::steady_clock::now() + 2s;
            while (tomados.load() < i)
                if (std::chrono::steady_clock::now() > limite)
                    return;  // a value was lost
                else
                    std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(azar() % 60));
            tx.enviar(i);
        }
    });
    auto r = correr(rt, [](ReceptorCola<int> rx, std::atomic<int>& tomados) -> awaitable<int> {
        int esperado = 0;
        for (;;) {
            auto v = co_await con_limite(std::chrono::microseconds(20), rx.recibir());
            if (!v) continue;
            if (!*v) break;
            if (**v != esperado) throw std::runtime_error("valor perdido o repetido: " + std::to_string(**v));
            tomados = ++esperado;
        }
        co_return esperado;
    }(std::move(rx), tomados));
    emisor.join();
    EXPECT_EQ(r, N);
}

TEST(ConLimite, UnaVezConPlazoQueVenceAlLlegarLaRespuesta) {
    Runtime rt(4);
    std::mt19937 azar(2);
    int recibidos = 0;
    for (int i = 0; i < 300; ++i) {
        auto [tx, rx] = una_vez<int>();
        auto retraso = std::chrono::microseconds(azar() % 200);
        std::thread t([tx = std::move(tx), retraso]() mutable {
            std::this_thread::sleep_for(retraso);
            std::move(tx).enviar(42);
        });
        auto v = correr(rt, [](ReceptorUnico<int> rx) -> awaitable<std::optional<int>> {
            auto v = co_await con_limite(std::chrono::microseconds(100), rx.recibir());
            if (v) co_return *v;
            co_return co_await rx.recibir();  // timed out: the answer must still be there
        }(std::move(rx)));
        t.join();
        ASSERT_EQ(v, 42);
        ++recibidos;
    }
    EXPECT_EQ(recibidos, 300);
}

TEST(ConLimite, ErrorDelInteriorSePropaga) {
    Runtime rt(2);
    auto falla = []() -> awaitable<int> {
        throw std::runtime_error("falló");
        co_return 0;
    };
    EXPECT_THROW(correr(rt, con_limite(1s, falla())), std::runtime_error);
}

TEST(PrimeroDe, GanaElPrimeroYElOtroSeCancelaSinConsumir) {
    Runtime rt(2);
    auto [tx, rx] = cola<int>();
    auto r = correr(rt, primero_de(dormir(5ms), rx.recibir()));
    EXPECT_EQ(r.index(), 0u);
    tx.enviar(9);
    auto r2 = correr(rt, primero_de(dormir(5s), rx.recibir()));
    ASSERT_EQ(r2.index(), 1u);
    EXPECT_EQ(std::get<1>(r2), 9);
    auto falla = []() -> awaitable<void> {
        throw std::runtime_error("cerrada");
        co_return;
    };
    EXPECT_THROW(correr(rt, primero_de(falla(), rx.recibir())), std::runtime_error);
}

// --- FIFO lock ---

TEST(CerrojoFifo, TurnosEnOrdenDeLlegada) {
    Runtime rt(4);
    CerrojoFifo cerrojo;
    constexpr int N = 50;
    auto orden = correr(rt, [](CerrojoFifo& c) -> awaitable<std::vector<int>> {
        auto ex = co_await asio::this_coro::executor;
        auto visto = std::make_shared<std::vector<int>>();
        auto guardia = co_await c.bloquear();
        std::vector<Tarea> tareas;
        // Started one after another on this strand: they queue in this order.
        for (int i = 0; i < N; ++i)
            asio::co_spawn(
                ex,
                [](CerrojoFifo& c, int i, std::shared_ptr<std::vector<int>> visto) -> awaitable<void> {
                    auto g = co_await c.bloquear();
                    visto->push_back(i);
                    co_await dormir(100us);
                }(c, i, visto),
                asio::detached);
        co_await dormir(10ms);
        guardia.liberar();
        auto ultima = co_await c.bloquear();  // arrives after all of them
        co_return *visto;
    }(cerrojo));
    std::vector<int> esperado(N);
    for (int i = 0; i < N; ++i) esperado[i] = i;
    EXPECT_EQ(orden, esperado);
}

TEST(CerrojoFifo, ExclusionBajoContencionEntreHilos) {
    Runtime rt(4);
    CerrojoFifo cerrojo;
    constexpr int TAREAS = 16, VUELTAS = 200;
    int contador = 0;  // guarded by the lock only
    std::vector<Tarea> tareas;
    for (int t = 0; t < TAREAS; ++t)
        tareas.push_back(lanzar(rt.ejecutor(), [](CerrojoFifo& c, int& contador) -> awaitable<void> {
            for (int i = 0; i < VUELTAS; ++i) {
                auto g = co_await c.bloquear();
                int v = contador;
                co_await asio::post(co_await asio::this_coro::executor, use_awaitable);
                contador = v + 1;
            }
        }(cerrojo, contador)));
    ASSERT_TRUE(esperar_hasta(
        [&] {
            for (auto& t : tareas)
                if (!t.terminada()) return false;
            return true;
        },
        20000ms));
    EXPECT_EQ(contador, TAREAS * VUELTAS);
}

TEST(CerrojoFifo, AbortarAUnoEnFilaNoPierdeElCerrojo) {
    Runtime rt(4);
    std::mt19937 azar(3);
    for (int vuelta = 0; vuelta < 200; ++vuelta) {
        CerrojoFifo cerrojo;
        auto guardia = std::make_shared<GuardiaFifo>(correr(rt, cerrojo.bloquear()));
        std::atomic<bool> a_en_fila{false};
        Tarea a = lanzar(rt.ejecutor(), [](CerrojoFifo& c, std::atomic<bool>& listo) -> awaitable<void> {
            listo = true;
            auto g = co_await c.bloquear();
            co_await dormir(1ms);
        }(cerrojo, a_en_fila));
        ASSERT_TRUE(esperar_hasta([&] { return a_en_fila.load(); }));
        std::this_thread::sleep_for(std::chrono::microseconds(azar() % 100));
        // Abort the waiter while the holder lets go, in either order.
        std::thread soltador([guardia, retraso = azar() % 50] {
            std::this_thread::sleep_for(std::chrono::microseconds(retraso));
            guardia->liberar();
        });
        a.abortar();
        soltador.join();
        auto b = correr(rt, con_limite(5s, cerrojo.bloquear()));
        ASSERT_TRUE(b.has_value()) << "vuelta " << vuelta;
        ASSERT_TRUE(b->tiene());
    }
}

// --- Tasks ---

TEST(Tarea, AbortarMientrasEsperaLaTermina) {
    Runtime rt(2);
    auto [tx, rx] = cola<int>();
    auto terminada_por = std::make_shared<std::promise<std::string>>();
    auto hilo = asio::make_strand(rt.ejecutor());
    Tarea t = lanzar(hilo, [](ReceptorCola<int>& rx, std::shared_ptr<std::promise<std::string>> p) -> awaitable<void> {
        try {
            co_await rx.recibir();
            p->set_value("recibió");
        } catch (const boost::system::system_error& e) {
            p->set_value(e.code() == asio::error::operation_aborted ? "abortada" : "otro error");
            throw;
        }
    }(rx, terminada_por));
    // Behind the task's start on the same strand: it waits by then.
    auto aborto = asio::post(hilo, asio::use_future([&t] {
                                 EXPECT_FALSE(t.terminada());
                                 t.abortar();
                             }));
    ASSERT_EQ(aborto.wait_for(30s), std::future_status::ready);
    auto f = terminada_por->get_future();
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(f.get(), "abortada");
    ASSERT_TRUE(esperar_hasta([&] { return t.terminada(); }));
    // The aborted receive took nothing from the queue.
    tx.enviar(1);
    EXPECT_EQ(rx.intentar_recibir(), 1);
}

TEST(Tarea, AbortarAntesDeEmpezarYEsperarSuFin) {
    Runtime rt(2);
    auto paso = std::make_shared<std::atomic<int>>(0);
    Tarea t = lanzar(rt.ejecutor(), [](std::shared_ptr<std::atomic<int>> paso) -> awaitable<void> {
        ++*paso;
        co_await dormir(5s);
        ++*paso;
    }(paso));
    t.abortar();
    correr(rt, con_limite(2s, t.esperar()));
    EXPECT_TRUE(t.terminada());
    EXPECT_LE(paso->load(), 1);
    t.abortar();  // after the end: nothing happens
}

TEST(Tarea, PropiaAbortaAlDestruirseYSueltaSigue) {
    Runtime rt(2);
    auto vivas = std::make_shared<std::atomic<int>>(0);
    auto cuerpo = [](std::shared_ptr<std::atomic<int>> vivas) -> awaitable<void> {
        ++*vivas;
        try {
            co_await dormir(300ms);
        } catch (...) {
            --*vivas;
            throw;
        }
        --*vivas;
    };
    Tarea suelta;
    {
        TareaPropia propia(lanzar(rt.ejecutor(), cuerpo(vivas)));
        lanzar(rt.ejecutor(), cuerpo(vivas));  // handle dropped: keeps running
        suelta = lanzar(rt.ejecutor(), cuerpo(vivas));
        ASSERT_TRUE(esperar_hasta([&] { return vivas->load() == 3; }));
    }
    ASSERT_TRUE(esperar_hasta([&] { return vivas->load() == 2; }));
    EXPECT_FALSE(suelta.terminada());
    ASSERT_TRUE(esperar_hasta([&] { return vivas->load() == 0; }));
    ASSERT_TRUE(esperar_hasta([&] { return suelta.terminada(); }));
}

TEST(Tarea, AbortarCancelaConLimiteYPrimeroDe) {
    Runtime rt(2);
    auto [tx, rx] = cola<int>();
    auto fin = std::make_shared<std::promise<bool>>();
    auto hilo = asio::make_strand(rt.ejecutor());
    Tarea t = lanzar(hilo, [](ReceptorCola<int>& rx, std::shared_ptr<std::promise<bool>> fin) -> awaitable<void> {
        try {
            co_await con_limite(10s, primero_de(rx.recibir(), dormir(10s)));
            fin->set_value(false);
        } catch (...) {
            fin->set_value(es_aborto(std::current_exception()));
        }
    }(rx, fin));
    // Behind the task's start on the same strand: it waits by then.
    auto aborto = asio::post(hilo, asio::use_future([&t] { t.abortar(); }));
    ASSERT_EQ(aborto.wait_for(30s), std::future_status::ready);
    auto f = fin->get_future();
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(f.get());  // ended by the abort, as operation_aborted
}

// --- Blocking work ---

TEST(Bloqueante, ResultadoExcepcionYVueltaAlEjecutor) {
    Runtime rt(2);
    auto r = correr(rt, [](Runtime& rt) -> awaitable<std::pair<bool, int>> {
        auto hilo_antes = std::this_thread::get_id();
        std::thread::id hilo_trabajo;
        int v = co_await ejecutar_bloqueante(rt, [&] {
            hilo_trabajo = std::this_thread::get_id();
            return 41 + 1;
        });
        // Resumed on a runtime worker, not on the pool thread that ran the job.
        bool otro_hilo = hilo_trabajo != hilo_antes && hilo_trabajo != std::this_thread::get_id();
        co_return std::pair{otro_hilo, v};
    }(rt));
    EXPECT_TRUE(r.first);
    EXPECT_EQ(r.second, 42);

    auto falla = correr(rt, [](Runtime& rt) -> awaitable<std::string> {
        try {
            co_await ejecutar_bloqueante(rt, [] { throw std::runtime_error("sin shell"); });
        } catch (const std::runtime_error& e) {
            co_return e.what();
        }
        co_return "";
    }(rt));
    EXPECT_EQ(falla, "sin shell");
}

TEST(Bloqueante, TrabajoConCapturasSeDestruyeUnaVez) {
    Runtime rt(2);
    auto compartido = std::make_shared<int>(5);
    for (int i = 0; i < 3; ++i) {
        int v = correr(rt, [](Runtime& rt, std::weak_ptr<int> debil) -> awaitable<int> {
            // Named before the co_await: g++ 12 destroys a capturing lambda
            // written inside a co_await expression twice.
            auto trabajo = [c = debil.lock()] { return *c; };
            co_return co_await ejecutar_bloqueante(rt, std::move(trabajo));
        }(rt, compartido));
        EXPECT_EQ(v, 5);
    }
    ASSERT_TRUE(esperar_hasta([&] { return compartido.use_count() == 1; }));
}

TEST(Bloqueante, PoolDetenidoOAbortoNoDejanColgado) {
    Runtime rt(2);
    PoolBloqueante pool(2);
    pool.detener();
    EXPECT_THROW(correr(rt, ejecutar_bloqueante(pool, [] { return 1; })), boost::system::system_error);

    PoolBloqueante vivo(2);
    auto soltar = std::make_shared<std::atomic<bool>>(false);  // the job outlives the test
    auto fin = std::make_shared<std::promise<bool>>();
    auto hilo = asio::make_strand(rt.ejecutor());
    Tarea t = lanzar(hilo,
                     [](PoolBloqueante& p, std::shared_ptr<std::atomic<bool>> soltar,
                        std::shared_ptr<std::promise<bool>> fin) -> awaitable<void> {
                         try {
                             auto trabajo = [soltar] {
                                 while (!*soltar) std::this_thread::sleep_for(1ms);
                             };
                             co_await ejecutar_bloqueante(p, std::move(trabajo));
                             fin->set_value(false);
                         } catch (...) {
                             fin->set_value(es_aborto(std::current_exception()));
                         }
                     }(vivo, soltar, fin));
    // Behind the task's start on the same strand: it waits by then.
    auto aborto = asio::post(hilo, asio::use_future([&t] { t.abortar(); }));
    ASSERT_EQ(aborto.wait_for(30s), std::future_status::ready);
    auto f = fin->get_future();
    ASSERT_EQ(f.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(f.get());
    *soltar = true;
}

// --- Shutdown ---

TEST(Contexto, EnviarTrasDestruirElContextoNoHaceNada) {
    auto [tx, rx] = cola<int>();
    {
        asio::io_context io;
        asio::co_spawn(
            io, [](ReceptorCola<int> rx) -> awaitable<void> { co_await rx.recibir(); }(std::move(rx)), asio::detached);
        io.run_for(10ms);  // the receiver is now suspended
    }
    // A detached thread sending after the runtime is gone must not touch it.
    EXPECT_FALSE(tx.enviar(1));
}

// A place taken with reservar comes before anyone who asks later, even when
// its waiter starts after them; a dropped place is skipped.
TEST(CerrojoFifo, TurnoReservadoVaAntesQueLosQueLleganDespues) {
    Runtime rt(2);
    CerrojoFifo cerrojo;
    auto orden = correr(rt, [](CerrojoFifo& c) -> awaitable<std::vector<int>> {
        auto visto = std::make_shared<std::vector<int>>();
        GuardiaFifo primera = co_await c.bloquear();
        TurnoFifo soltado = c.reservar();
        TurnoFifo turno = c.reservar();
        auto ex = co_await asio::this_coro::executor;
        auto tarde = [](CerrojoFifo& c, std::shared_ptr<std::vector<int>> v) -> awaitable<void> {
            GuardiaFifo g = co_await c.bloquear();
            v->push_back(2);
        };
        auto listo = asio::co_spawn(ex, tarde(c, visto), asio::use_awaitable);
        { TurnoFifo fuera = std::move(soltado); }
        primera.liberar();
        {
            GuardiaFifo g = co_await turno.esperar();
            visto->push_back(1);
        }
        co_await std::move(listo);
        co_return *visto;
    }(cerrojo));
    EXPECT_EQ(orden, (std::vector<int>{1, 2}));
}

// A job still running when its pool stops is waited for (within the bound),
// so it cannot touch what the pool's owner tears down next.
TEST(PoolBloqueante, DetenerEsperaAlTrabajoEnCurso) {
    brinvel::PoolBloqueante pool;
    std::promise<void> empezo, seguir;
    auto seguir_f = seguir.get_future();
    std::atomic<bool> hecho{false};
    pool.ejecutar([&] {
        empezo.set_value();
        seguir_f.wait();
        hecho = true;
    });
    empezo.get_future().wait();
    std::promise<bool> al_volver;
    std::thread deteniendo([&] {
        pool.detener();
        al_volver.set_value(hecho.load());
    });
    seguir.set_value();
    EXPECT_TRUE(al_volver.get_future().get());
    deteniendo.join();
}

// Stopping the pool also waits for the thread-local cleanup of the threads
// whose job ended (OpenSSL keeps such state), so none of it runs while the
// process exits.
TEST(PoolBloqueante, DetenerEsperaLaLimpiezaDeLosHilosTerminados) {
    static std::atomic<bool> limpio{false};
    struct Local {
        ~Local() {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a slow cleanup
            limpio = true;
        }
    };
    brinvel::PoolBloqueante pool;
    std::promise<void> hecho;
    pool.ejecutar([&] {
        thread_local Local local;
        (void)&local;
        hecho.set_value();
    });
    hecho.get_future().wait();
    pool.detener();
    EXPECT_TRUE(limpio);
}
