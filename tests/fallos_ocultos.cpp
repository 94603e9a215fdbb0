// Failures that would otherwise go unseen: a task's panic reaches the crash
// log, and programs the process starts inherit none of its sockets.
#include "apoyo/entorno.hpp"
#include "apoyo/esperar.hpp"

#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "main/arranque.hpp"
#include "plataforma/procesos.hpp"

#include <gtest/gtest.h>

#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <set>

using namespace brinvel;
using namespace prueba;
using namespace std::chrono_literals;

namespace {

const int LINEA_PANICO = __LINE__ + 1;
[[noreturn]] void provocar_panico() { panico("fallo en una tarea"); }

// A panic inside a task gets the crash log's line, like a thread's, and ends
// only that task: the runtime goes on running the next one.
TEST(FallosOcultos, PanicoEnUnaTareaLlegaAlRegistro) {
    EntornoAislado entorno;
    instalar_gancho_de_panico();
    VENTANA_DIBUJADA = true;
    Runtime rt(2);
    Tarea t = lanzar(rt.ejecutor(), []() -> boost::asio::awaitable<void> {
        provocar_panico();
        co_return;
    }());
    ASSERT_TRUE(esperar([&] { return t.terminada(); }, 10s));

    const auto log = entorno.datos() / "brinvel.log";
    std::string texto;
    EXPECT_TRUE(esperar([&] { return (texto = leer(log)).find("fallo en una tarea") != std::string::npos; }, 10s))
        << texto;
    const std::string esperado =
        std::string("] Brinvel 1.0.3 · error: panicked at ") + __FILE__ + ":" + std::to_string(LINEA_PANICO) + ":";
    EXPECT_EQ(texto.rfind("[", 0), 0u) << texto;
    EXPECT_NE(texto.find(esperado), std::string::npos) << texto;
    EXPECT_NE(texto.find(":\nfallo en una tarea\n"), std::string::npos) << texto;

    std::atomic<bool> siguio{false};
    lanzar(rt.ejecutor(), [](std::atomic<bool>& s) -> boost::asio::awaitable<void> {
        s = true;
        co_return;
    }(siguio));
    EXPECT_TRUE(esperar([&] { return siguio.load(); }, 10s));
    VENTANA_DIBUJADA = false;
    instalar_aviso_fallo_tarea(nullptr);
}

// A program started detached (a browser, the OpenGL relaunch) holds only the
// standard streams, never a socket of this process.
TEST(FallosOcultos, ElProgramaDesligadoSoloTieneLosTresFlujos) {
    EntornoAislado entorno;
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);  // without close-on-exec, as Asio opens them
    ASSERT_GE(s, 0);
    const int alto = ::fcntl(s, F_DUPFD, 57);
    ASSERT_GE(alto, 57);
    const auto marca = entorno.raiz() / "pid";
    ASSERT_TRUE(iniciar_desligado("sh", {"-c", "echo $$ > '" + marca.string() + "'; exec sleep 30"}));
    ::close(alto);
    ::close(s);

    pid_t pid = -1;
    ASSERT_TRUE(esperar(
        [&] {
            const std::string t = leer(marca);
            if (t.empty() || t.back() != '\n') return false;
            pid = std::stoi(t);
            return leer("/proc/" + std::to_string(pid) + "/comm") == "sleep\n";
        },
        10s));
    // Just after exec the program may still hold a file of its own (sleep
    // reads its locale): an inherited descriptor stays, that one goes.
    std::set<std::string> abiertos;
    esperar(
        [&] {
            abiertos.clear();
            for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
                abiertos.insert(e.path().filename().string());
            return abiertos == std::set<std::string>{"0", "1", "2"};
        },
        5s);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(abiertos, (std::set<std::string>{"0", "1", "2"}));
}

}  // namespace
