// The shell runner against the real "sh", with short limits.
#include "terminal/shell.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <future>
#include <memory>
#include <optional>
#include <pthread.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace brinvel;
using namespace std::chrono_literals;

namespace {

const LimitesShell CORTOS{1'000ms, 20ms, 1'000ms};

struct Caso {
    const char* nombre;
    std::string orden;
    std::string texto;
    std::optional<int32_t> codigo;
};

std::string repetir(char c, size_t n) { return std::string(n, c); }

TEST(Shell, RespondeComoDiceCadaCaso) {
    const std::string cortado_multibyte = repetir('a', 24'575);
    const Caso casos[] = {
        {"una palabra", "echo hola", "hola", 0},
        {"solo errores", "(echo ay >&2; exit 4)", "ay", 4},
        {"solo un codigo", "exit 3", "", 3},
        {"entrada vacia", "cat; echo fin", "fin", 0},
        {"tarda de mas", "sleep 70", std::string(NOTA_CORTADO), std::nullopt},
        {"salida larga", "head -c 30000 /dev/zero | tr '\\0' x",
         repetir('x', 24'576) + "\n[… salida recortada: 30000 bytes en total]", 0},
        {"multibyte en el corte", "head -c 24575 /dev/zero | tr '\\0' a; printf 'ééé'",
         cortado_multibyte + "\n[… salida recortada: 24581 bytes en total]", 0},
        // The reader stops at its limit; `yes` then dies of the broken pipe.
        {"exec yes", "exec yes", "", std::nullopt},
        // dash forks `yes` and reports its death as status 141.
        {"yes sin exec", "yes", "", 141},
        {"solo blancos", "printf '  \\n\\t \\n'", "", 0},
        // dash writes its syntax error to its own standard error.
        {"error de sintaxis", "if", "", 2},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = correr_en_shell(c.orden, CORTOS);
        EXPECT_EQ(r.codigo, c.codigo);
        if (std::string_view(c.nombre).starts_with("exec yes") || std::string_view(c.nombre) == "yes sin exec") {
            // 49,152 lines "y"; the last newline is trimmed.
            EXPECT_TRUE(r.texto.starts_with("y\ny\n"));
            EXPECT_TRUE(r.texto.ends_with("\n[… salida recortada: 98303 bytes en total]")) << r.texto.substr(24'000);
        } else {
            EXPECT_EQ(r.texto, c.texto);
        }
    }
}

TEST(Shell, RecortarGuardaLosBlancosDelInicio) {
    EXPECT_EQ(recortar_salida("  a b \n\u3000"), "  a b");
    EXPECT_EQ(recortar_salida(" \n\t"), "");
    EXPECT_EQ(recortar_salida(std::string(MAX_SALIDA_RESPUESTA, 'z')), std::string(MAX_SALIDA_RESPUESTA, 'z'));
}

TEST(Shell, BytesInvalidosLleganComoReemplazo) {
    auto r = correr_en_shell("printf 'a\\377b'", CORTOS);
    EXPECT_EQ(r.texto, "a\uFFFDb");
}

bool grupo_vivo(pid_t grupo) { return ::kill(-grupo, 0) == 0; }

// Processes left to init disappear once it reaps them.
bool esperar_sin_grupo(pid_t grupo) {
    auto limite = std::chrono::steady_clock::now() + 20s;
    while (grupo_vivo(grupo)) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The answer to `orden`, when it comes within a wait far shorter than the
// command's own sleeps; a held answer leaves its thread behind.
std::optional<ResultadoComando> respuesta_a_tiempo(std::string orden, LimitesShell limites) {
    auto tarea = std::make_shared<std::packaged_task<ResultadoComando()>>(
        [orden = std::move(orden), limites] { return correr_en_shell(orden, limites); });
    auto respuesta = tarea->get_future();
    std::thread([tarea] { (*tarea)(); }).detach();
    if (respuesta.wait_for(120s) != std::future_status::ready) return std::nullopt;
    return respuesta.get();
}

TEST(Shell, ElLimiteTerminaTodoElGrupoYLaRespuestaLlega) {
    auto respuesta = respuesta_a_tiempo("echo $$; sleep 1000; echo x", CORTOS);
    ASSERT_TRUE(respuesta) << "la respuesta esperó al comando";
    const auto& r = *respuesta;
    EXPECT_FALSE(r.codigo);
    ASSERT_TRUE(r.texto.ends_with(NOTA_CORTADO)) << r.texto;
    pid_t grupo = std::stoi(r.texto);
    EXPECT_TRUE(esperar_sin_grupo(grupo));
}

TEST(Shell, UnProcesoDeFondoNoRetieneLaRespuestaNiMuere) {
    // Held until the background sleep ends, it would be cut at the limit.
    auto respuesta = respuesta_a_tiempo("echo $$; sleep 1000 & echo hola", {60'000ms, 20ms, 1'000ms});
    ASSERT_TRUE(respuesta) << "la respuesta esperó al proceso de fondo";
    const auto& r = *respuesta;
    EXPECT_EQ(r.codigo, 0);
    auto salto = r.texto.find('\n');
    ASSERT_NE(salto, std::string::npos) << r.texto;
    EXPECT_EQ(r.texto.substr(salto + 1), "hola");
    pid_t grupo = std::stoi(r.texto);
    EXPECT_TRUE(grupo_vivo(grupo));  // a command may leave a service running on purpose
    ::kill(-grupo, SIGKILL);
    EXPECT_TRUE(esperar_sin_grupo(grupo));
}

TEST(Shell, LasSenalesDelProcesoNoPasanAlComando) {
    struct sigaction previa {};
    struct sigaction ignorar {};
    ignorar.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignorar, &previa);
    sigset_t todas, mascara;
    sigfillset(&todas);
    ::pthread_sigmask(SIG_BLOCK, &todas, &mascara);

    auto r = correr_en_shell("exec yes", CORTOS);

    ::pthread_sigmask(SIG_SETMASK, &mascara, nullptr);
    ::sigaction(SIGPIPE, &previa, nullptr);
    EXPECT_FALSE(r.codigo) << "yes salió con " << *r.codigo << " en vez de morir por la tubería rota";
}

TEST(Shell, ElComandoNoHeredaDescriptores) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);  // without close-on-exec, as Asio opens them
    ASSERT_GE(s, 0);
    int alto = ::fcntl(s, F_DUPFD, 57);
    ASSERT_GE(alto, 57);
    auto r = correr_en_shell("ls /proc/self/fd", CORTOS);
    ::close(alto);
    ::close(s);
    EXPECT_EQ(r.codigo, 0);
    std::string lista = "\n" + r.texto + "\n";
    EXPECT_EQ(lista.find("\n" + std::to_string(alto) + "\n"), std::string::npos) << r.texto;
}

}  // namespace
