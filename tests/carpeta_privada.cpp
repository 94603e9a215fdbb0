// The data folder is this user's alone: another account of the same computer
// cannot take its lock and keep the program from starting, and a lock held by
// a process that does not answer is said, never a silent exit. The other
// account is a real second user (nobody) in a forked child; the program is
// the real one, under Xvfb.
#include "apoyo/certificados.hpp"
#include "apoyo/servidor_x.hpp"
#include "apoyo/ventana_x.hpp"

#include "base/carpeta.hpp"
#include "main/una_copia.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brinvel;
using namespace std::chrono_literals;

namespace {

constexpr uid_t OTRO_USUARIO = 65534;  // nobody

mode_t permisos(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// What another account does: from a child running as that user, it opens and
// locks (flock) the data folder and every entry of it that it can, and holds
// them until this goes.
class CerrojosAjenos {
public:
    explicit CerrojosAjenos(const fs::path& carpeta) {
        int listo[2], fin[2];
        if (::pipe(listo) != 0 || ::pipe(fin) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(listo[0]);
            ::close(fin[1]);
            if (::setgid(OTRO_USUARIO) != 0 || ::setuid(OTRO_USUARIO) != 0) ::_exit(10);
            std::vector<std::string> rutas = {carpeta.string()};
            if (DIR* d = ::opendir(carpeta.c_str())) {
                while (dirent* e = ::readdir(d))
                    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                        rutas.push_back((carpeta / e->d_name).string());
                ::closedir(d);
            }
            char tomados = 0;
            for (const auto& r : rutas) {
                const int fd = ::open(r.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ++tomados;  // kept open: held
            }
            if (::write(listo[1], &tomados, 1) != 1) ::_exit(11);
            char c;
            while (::read(fin[0], &c, 1) > 0) {}
            ::_exit(0);
        }
        ::close(listo[1]);
        ::close(fin[0]);
        fin_ = fin[1];
        char tomados = -1;
        if (pid_ > 0 && ::read(listo[0], &tomados, 1) == 1) tomados_ = tomados;
        ::close(listo[0]);
    }
    ~CerrojosAjenos() {
        if (fin_ >= 0) ::close(fin_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    // Locks taken, -1 when the child did not get to try.
    int tomados() const { return tomados_; }

private:
    pid_t pid_ = -1;
    int fin_ = -1;
    int tomados_ = -1;
};

class CarpetaPrivada : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "hace falta root para actuar como otro usuario";
        REQUIERE_XVFB(xvfb_);
        // As a new account's home on Debian: 0755 down to the data folder's parent.
        fs::create_directories(carpeta().parent_path());
        for (fs::path p = carpeta().parent_path(); p != raiz_.ruta.parent_path(); p = p.parent_path())
            ::chmod(p.c_str(), 0755);
    }

    fs::path casa() const { return raiz_.ruta / "casa"; }
    fs::path carpeta() const { return casa() / ".local" / "share" / "brinvel"; }
    prueba::CambiosEntorno entorno() const {
        return {{"HOME", casa().string()},
                {"XDG_DATA_HOME", std::nullopt},
                {"XDG_CONFIG_HOME", (casa() / ".config").string()},
                {"XDG_RUNTIME_DIR", std::nullopt},
                {"BRINVEL_RELEVO", "https://127.0.0.1:9"},
                {"BRINVEL_CAPTURA", std::nullopt}};
    }
    // What an earlier version left: the folder open to everyone, settings in it.
    void carpeta_anterior() {
        fs::create_directories(carpeta());
        ::chmod(carpeta().c_str(), 0755);
        std::ofstream(carpeta() / "ajustes.json") << R"({"directorio": "https://127.0.0.1:9"})";
        ::chmod((carpeta() / "ajustes.json").c_str(), 0644);
    }
    // Starts the program, waits for its window and closes it; "" when all went so.
    std::string abrir_y_cerrar() {
        prueba::X11 x;
        auto p = prueba::lanzar({}, entorno());
        auto w = x.buscar(prueba::TITULO_PROGRAMA, 30s);
        if (!w) {
            const int fin = prueba::esperar_fin(p.pid, 20s);
            return "no abrió su ventana (terminó con " + std::to_string(fin) + "): " + prueba::leer_todo(p.errores, 5s);
        }
        x.cerrar(*w);
        const int fin = prueba::esperar_fin(p.pid, 20s);
        if (fin != 0) return "terminó con " + std::to_string(fin) + ": " + prueba::leer_todo(p.errores, 5s);
        ::close(p.errores);
        return "";
    }

    prueba::CarpetaTemporal raiz_{"brinvel-privada"};
    prueba::ServidorX xvfb_{"1280x800x24"};
};

// Another account locks what it can of a folder an earlier version left open;
// the program still starts, and from then on the other account can open
// nothing of the folder.
TEST_F(CarpetaPrivada, OtroUsuarioNoImpideQueArranque) {
    carpeta_anterior();
    {
        CerrojosAjenos ajenos(carpeta());
        ASSERT_GE(ajenos.tomados(), 1) << "el otro usuario debía poder tomar la carpeta abierta";
        EXPECT_EQ(abrir_y_cerrar(), "");
    }
    EXPECT_EQ(permisos(carpeta()), 0700u);
    EXPECT_EQ(permisos(ruta_cerrojo_copia(carpeta())), 0600u);
    for (const char* archivo : {"equipo.key", "equipo.respaldo"})
        EXPECT_EQ(permisos(carpeta() / archivo) & 077, 0u) << archivo;
    {
        CerrojosAjenos ajenos(carpeta());
        EXPECT_EQ(ajenos.tomados(), 0);
        EXPECT_EQ(abrir_y_cerrar(), "");
    }
}

// A lock whose holder does not answer (here this test, as the same user) is
// said on standard error with status 1, whether started by hand or at login.
TEST_F(CarpetaPrivada, UnCerrojoQueNoRespondeSeExplica) {
    ASSERT_TRUE(crear_carpeta_privada(carpeta()).value());
    const int fd = ::open(ruta_cerrojo_copia(carpeta()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    for (const auto& argumentos : {std::vector<std::string>{}, std::vector<std::string>{"--al-iniciar"}}) {
        auto p = prueba::lanzar(argumentos, entorno());
        EXPECT_EQ(prueba::esperar_fin(p.pid, 20s), 1);
        EXPECT_EQ(prueba::leer_todo(p.errores, 5s),
                  "Brinvel no pudo iniciar: otro proceso tiene tomada la carpeta de datos " + carpeta().string() +
                      " y no responde; cierre las otras copias de Brinvel o vuelva a iniciar la sesión.\n");
    }
    ::close(fd);
}

// Made private when new or found open; refused when it is someone else's.
TEST_F(CarpetaPrivada, LaCarpetaSeHacePrivadaOSeRechaza) {
    const fs::path propia = raiz_.ruta / "propia";
    fs::create_directories(propia);
    struct Caso {
        const char* nombre;
        std::function<void(const fs::path&)> preparar;
        bool aceptada;
    } casos[] = {
        {"nueva", [](const fs::path&) {}, true},
        {"abierta",
         [](const fs::path& p) {
             fs::create_directories(p);
             ::chmod(p.c_str(), 0775);
         },
         true},
        {"enlace propio", [&](const fs::path& p) { fs::create_directory_symlink(propia, p); }, true},
        {"de otro usuario",
         [](const fs::path& p) {
             fs::create_directories(p);
             (void)::chown(p.c_str(), OTRO_USUARIO, OTRO_USUARIO);
         },
         false},
        {"enlace de otro usuario",
         [&](const fs::path& p) {
             fs::create_directory_symlink(propia, p);
             (void)::lchown(p.c_str(), OTRO_USUARIO, OTRO_USUARIO);
         },
         false},
    };
    for (const auto& c : casos) {
        const fs::path p = raiz_.ruta / "casos" / c.nombre;
        fs::create_directories(p.parent_path());
        ::chmod(propia.c_str(), 0755);
        c.preparar(p);
        auto r = crear_carpeta_privada(p);
        ASSERT_EQ(static_cast<bool>(r), c.aceptada) << c.nombre;
        if (c.aceptada) {
            EXPECT_TRUE(*r) << c.nombre;
            EXPECT_EQ(permisos(p), 0700u) << c.nombre;
        } else {
            EXPECT_NE(r.error().mostrar().find(" no es privada: "), std::string::npos) << r.error().mostrar();
        }
    }
}

}  // namespace
