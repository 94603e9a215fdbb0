#include "main/arranque.hpp"

#include "apoyo/esperar.hpp"
#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace brinvel;
namespace fs = std::filesystem;

namespace {

fs::path carpeta_temporal_nueva(const char* nombre) {
    auto p = fs::temp_directory_path() / (std::string(nombre) + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

std::string leer(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

const int LINEA_PANICO = __LINE__ + 1;
[[noreturn]] void provocar_panico() { panico("fallo en un hilo"); }

}  // namespace

TEST(Arranque, EleccionDeOpenGl) {
    auto dir = carpeta_temporal_nueva("brinvel-opengl");
    auto marcador = dir / "usar-opengl";
    struct Caso {
        std::vector<std::string> argumentos;
        bool opengl;
    } casos[] = {
        {{"brinvel"}, false},
        {{"brinvel", "--opengl"}, true},
        {{"brinvel", "--al-iniciar", "--opengl", "x"}, true},
        {{"brinvel", "--OpenGL"}, false},
        {{"brinvel", "--opengl=1"}, false},
        {{"brinvel", "--opengl "}, false},
        {{"--opengl"}, true},  // the program path counts too
    };
    for (auto& c : casos) {
        std::string t;
        for (auto& a : c.argumentos) t += a + " ";
        EXPECT_EQ(usar_opengl_con(c.argumentos, marcador), c.opengl) << t;
    }
    // Any kind of entry named usar-opengl selects OpenGL, a folder included.
    fs::create_directory(marcador);
    EXPECT_TRUE(usar_opengl_con({"brinvel"}, marcador));
    fs::remove(marcador);
    std::ofstream(marcador) << "fallo";
    EXPECT_TRUE(usar_opengl_con({"brinvel"}, marcador));
    fs::remove_all(dir);
}

TEST(Arranque, ArgumentosDelRelanzamiento) {
    using V = std::vector<std::string>;
    EXPECT_EQ(argumentos_de_relanzamiento(V{"/usr/bin/brinvel"}), (V{"--opengl"}));
    EXPECT_EQ(argumentos_de_relanzamiento(V{"brinvel", "--al-iniciar"}), (V{"--al-iniciar", "--opengl"}));
    EXPECT_EQ(argumentos_de_relanzamiento(V{"b", "x", "y"}), (V{"x", "y", "--opengl"}));
}

TEST(Arranque, TextoDePanico) {
    std::exception_ptr p;
    int linea = 0;
    try {
        linea = __LINE__ + 1;
        panico("algo salió mal");
    } catch (...) {
        p = std::current_exception();
    }
    std::string t = texto_de_panico(p);
    std::string esperado_inicio = std::string("panicked at ") + __FILE__ + ":" + std::to_string(linea) + ":";
    EXPECT_EQ(t.rfind(esperado_inicio, 0), 0u) << t;
    EXPECT_NE(t.find(":\nalgo salió mal"), std::string::npos) << t;

    // A payload that is not text adds nothing after the location.
    std::string sin_texto = texto_de_panico(std::make_exception_ptr(42));
    EXPECT_EQ(sin_texto.find('\n'), std::string::npos) << sin_texto;
    EXPECT_EQ(sin_texto.rfind("panicked at ", 0), 0u);
}

// After the first frame a panic on any thread is logged as "error: panicked at
// file:line:col:\n…" and then proceeds to the previous handler (abort).
TEST(ArranqueMuerte, PanicoTrasElPrimerCuadroSeRegistra) {
    GTEST_FLAG_SET(death_test_style, "fast");  // the child must share this test's folder
    auto dir = carpeta_temporal_nueva("brinvel-panico");
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    EXPECT_DEATH(
        {
            instalar_gancho_de_panico();
            VENTANA_DIBUJADA = true;
            std::thread h([] { provocar_panico(); });
            h.join();
        },
        "");
    std::string log = leer(dir / "brinvel" / "brinvel.log");
    std::string esperado =
        std::string("] Brinvel 1.0.3 · error: panicked at ") + __FILE__ + ":" + std::to_string(LINEA_PANICO) + ":";
    EXPECT_EQ(log.rfind("[", 0), 0u) << log;
    EXPECT_NE(log.find(esperado), std::string::npos) << log;
    EXPECT_NE(log.find(":\nfallo en un hilo\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(dir / "brinvel" / "usar-opengl"));
    ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(dir);
}

// Before the first frame a panic is a start-up failure, on a thread or in a
// task; on OpenGL there is no relaunch: the message goes to standard error
// and the status is 1.
TEST(ArranqueMuerte, PanicoAntesDelPrimerCuadroConOpenGl) {
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Caso {
        const char* donde;
        void (*fallar)();
    };
    const Caso casos[] = {
        {"hilo",
         [] {
             std::thread h([] { provocar_panico(); });
             h.join();
         }},
        {"tarea",
         [] {
             Runtime rt(2);
             lanzar(rt.ejecutor(), []() -> boost::asio::awaitable<void> {
                 provocar_panico();
                 co_return;
             }());
             // The process ends from the task's thread; one that goes on
             // reaches the end of this wait, and the test fails.
             prueba::esperar([] { return false; }, std::chrono::seconds(30));
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.donde);
        auto dir = carpeta_temporal_nueva("brinvel-panico-temprano");
        ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        auto arrancar_y_fallar = [&] {
            char programa[] = "brinvel";
            char opcion[] = "--opengl";
            char* argv[] = {programa, opcion, nullptr};
            guardar_argumentos(2, argv);
            instalar_gancho_de_panico();
            VENTANA_DIBUJADA = false;
            c.fallar();
        };
        EXPECT_EXIT(
            arrancar_y_fallar(), ::testing::ExitedWithCode(1),
            "Brinvel no pudo abrir su ventana en este equipo\\.\n\nCausa: panicked at .*arranque\\.cpp:[0-9]+:[0-9]+:\n"
            "fallo en un hilo\n\n");
        std::string log = leer(dir / "brinvel" / "brinvel.log");
        EXPECT_NE(log.find("· no se pudo abrir la ventana: panicked at "), std::string::npos) << log;
        EXPECT_EQ(log.find("error: "), std::string::npos) << log;
        ::unsetenv("XDG_DATA_HOME");
        fs::remove_all(dir);
    }
}
