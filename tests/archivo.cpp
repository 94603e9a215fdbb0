// Whole-file writes: what a writer killed half-way leaves behind, and the
// permissions of a private file's temporary.
#include "base/archivo.hpp"

#include "apoyo/entorno.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace brinvel;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> temporales(const fs::path& carpeta) {
    std::vector<fs::path> r;
    for (const auto& e : fs::directory_iterator(carpeta))
        if (e.path().extension() == ".tmp") r.push_back(e.path());
    return r;
}

// Writers killed at varied moments, with no umask at all: every temporary
// they leave is owner-only, and the next write of the same file removes them
// all, leaving other files and a live writer's temporary alone.
TEST(EscribirArchivo, TemporalesHuerfanosYPermisos) {
    prueba::EntornoAislado entorno;
    const fs::path carpeta = entorno.raiz() / "datos";
    fs::create_directories(carpeta);
    const fs::path llave = carpeta / "llave";
    const std::string secreto(4 << 20, 'k');

    auto hay_temporal_o_termino = [&](pid_t hijo) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (temporales(carpeta).empty() && ::waitpid(hijo, nullptr, WNOHANG) == 0)
            if (std::chrono::steady_clock::now() > limite) return false;
        return true;
    };
    auto todos_privados = [&] {
        for (const auto& t : temporales(carpeta)) {
            struct stat st;
            if (::lstat(t.c_str(), &st) == 0 && (st.st_mode & 07777) != 0600) return false;
        }
        return true;
    };

    const mode_t mascara = ::umask(0);
    int vistos = 0;
    for (int i = 0; i < 20; ++i) {
        const pid_t hijo = ::fork();
        ASSERT_GE(hijo, 0);
        if (hijo == 0) _exit(escribir_archivo(llave, secreto, ModoArchivo::Privado) ? 0 : 1);
        // Killed as soon as its temporary exists, or a little later.
        ASSERT_TRUE(hay_temporal_o_termino(hijo));
        if (i % 2) ::usleep(static_cast<useconds_t>(i) * 100);
        ::kill(hijo, SIGKILL);
        ::waitpid(hijo, nullptr, 0);
        const auto quedan = temporales(carpeta);
        EXPECT_LE(quedan.size(), 1u) << "each write removes what the previous one left";
        vistos += !quedan.empty();
        EXPECT_TRUE(todos_privados());
    }
    ::umask(mascara);
    ASSERT_GT(vistos, 0) << "no writer was caught half-way";

    // A temporary of another file, a look-alike and a live writer's stay.
    const fs::path ajena = carpeta / ".ajustes.json.0123456789ab.tmp";
    const fs::path parecida = carpeta / ".llave.no-es-nuestro.tmp";
    const fs::path viva = carpeta / ".llave.aaaaaaaaaaaa.tmp";
    for (const auto& p : {ajena, parecida, viva}) ASSERT_TRUE(escribir_archivo(p, "x"));
    const int fd = ::open(viva.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    ASSERT_TRUE(escribir_archivo(llave, "nueva", ModoArchivo::Privado));
    auto quedan = temporales(carpeta);
    std::sort(quedan.begin(), quedan.end());
    std::vector<fs::path> esperado = {ajena, viva, parecida};
    std::sort(esperado.begin(), esperado.end());
    EXPECT_EQ(quedan, esperado);
    EXPECT_EQ(leer_archivo(llave).value(), "nueva");
    ::close(fd);
}

}  // namespace
