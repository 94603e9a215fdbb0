// Lines the read-only gate sends to approval, run for real where that is
// harmless (a journal the test makes, a private UTS or mount namespace, a
// DNS listener on loopback): each must be refused, and each must really act
// when run, so the refusal guards against something. A row whose tools or
// privileges are missing is skipped.
#include "asistente/lectura.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

using namespace brinvel;

namespace {

struct CarpetaTemporal {
    std::filesystem::path ruta;
    CarpetaTemporal() {
        std::string plantilla = (std::filesystem::temp_directory_path() / "lectura-XXXXXX").string();
        ruta = ::mkdtemp(plantilla.data());
    }
    ~CarpetaTemporal() {
        std::error_code e;
        std::filesystem::remove_all(ruta, e);
    }
};

// Runs a bash script in `carpeta`; its exit status.
int correr(const std::filesystem::path& carpeta, const std::string& guion) {
    const auto archivo = carpeta / "guion.sh";
    std::ofstream(archivo) << "cd '" << carpeta.string() << "' || exit 1\n" << guion << "\n";
    const int r = std::system(("bash '" + archivo.string() + "' >/dev/null 2>&1 </dev/null").c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

bool automatico(const std::string& linea) {
    return corre_sin_aprobacion(PeticionHerramienta{"t", linea, "", false}, true);
}

constexpr int SIN_REQUISITOS = 77;

struct Efecto {
    std::string linea;       // what the model proposes
    std::string requisitos;  // exits 77 when the row cannot run here
    std::string correr;      // runs {} (the line) the way the shell runner would
    std::string comprobar;   // exits 0 when the line acted
};

void probar(const Efecto& e) {
    EXPECT_FALSE(automatico(e.linea)) << e.linea;
    CarpetaTemporal d;
    if (correr(d.ruta, e.requisitos) == SIN_REQUISITOS) GTEST_SKIP() << "sin las herramientas para «" << e.linea << "»";
    std::string guion = e.correr;
    guion.replace(guion.find("{}"), 2, e.linea);
    correr(d.ruta, guion);
    EXPECT_EQ(correr(d.ruta, e.comprobar), 0) << "«" << e.linea << "» no tuvo efecto";
}

// A journal with one entry, converted from the export format.
constexpr const char* DIARIO =
    "printf '__REALTIME_TIMESTAMP=1700000000000000\\n__MONOTONIC_TIMESTAMP=1\\n"
    "_BOOT_ID=0123456789abcdef0123456789abcdef\\nMESSAGE=hola\\n\\n' | "
    "/lib/systemd/systemd-journal-remote -o p.journal - || exit 77";

TEST(LecturaEfectos, UnValorQueNombraUnArchivoEscrito) {
    probar({"journalctl --file=p.journal -n 1 --cursor-f=MARCA",
            std::string("command -v journalctl || exit 77; test -x /lib/systemd/systemd-journal-remote || exit 77; ") +
                DIARIO,
            "timeout 20 sh -c '{} 2>&1'", "test -s MARCA"});
}

TEST(LecturaEfectos, UnOperandoTrasDosGuiones) {
    probar({"hostname -y -- -NUEVODOMINIO",
            "command -v hostname && command -v domainname && unshare -u true || exit 77",
            "timeout 20 unshare -u sh -c '{} 2>&1; domainname > DOMINIO'", "test \"$(cat DOMINIO)\" = -NUEVODOMINIO"});
}

// A FIFO stands in for the watchdog in a private /dev: opening the path
// wakes whoever waits on it.
TEST(LecturaEfectos, UnaRutaCuyaAperturaActua) {
    probar({"cat /dev/watchdog", "unshare -m sh -c 'mount -t tmpfs none /dev' || exit 77",
            "timeout 20 unshare -m sh -c 'mount -t tmpfs none /dev && mknod -m 666 /dev/null c 1 3 && "
            "mkfifo /dev/watchdog && "
            "{ (timeout 10 sh -c \"echo x > /dev/watchdog\" && touch ABIERTO) & {} > SALIDA 2>&1; wait; }'",
            "test -e ABIERTO"});
}

// ".." is resolved before the path is judged: the line reads a private key
// planted in a private /etc/ssl/private.
TEST(LecturaEfectos, UnaRutaQueSubeYBajaLeeLaClave) {
    probar({"cat /etc/ssl/certs/../private/servidor.pem",
            "test -d /etc/ssl/certs && test -d /etc/ssl/private && "
            "unshare -m sh -c 'mount -t tmpfs none /etc/ssl/private' || exit 77",
            "timeout 20 unshare -m sh -c 'mount -t tmpfs none /etc/ssl/private && "
            "echo CLAVEPRIVADA > /etc/ssl/private/servidor.pem && {} > SALIDA 2>&1'",
            "grep -q CLAVEPRIVADA SALIDA"});
}

// ip reads "s" after "link" as "set" (the first command it begins), so an
// abbreviation is judged by the tool's own order: this one brings a link up
// in a private network namespace.
TEST(LecturaEfectos, UnaAbreviaturaQueEsCambio) {
    probar({"ip link s lo up", "command -v ip && unshare -rn true || exit 77",
            "timeout 20 unshare -rn sh -c '{} 2>&1; ip link show lo > ESTADO'", "grep -q LOWER_UP ESTADO"});
}

// dig -f sends every line of the file it reads as a query to the server the
// line names: a private key's lines reach a listener on loopback.
TEST(LecturaEfectos, UnArchivoEnviadoALaRed) {
    CarpetaTemporal d;
    if (correr(d.ruta, "command -v dig || exit 77") == SIN_REQUISITOS) GTEST_SKIP() << "sin dig";
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_in dir{};
    dir.sin_family = AF_INET;
    dir.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&dir), sizeof dir), 0);
    socklen_t largo = sizeof dir;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&dir), &largo), 0);
    std::filesystem::create_directories(d.ruta / ".ssh");
    std::ofstream(d.ruta / ".ssh" / "id_ed25519") << "lineasecretadelallave\n";
    const std::string linea =
        "dig -f .ssh/id_ed25519 @127.0.0.1 -p " + std::to_string(ntohs(dir.sin_port)) + " +tries=1 +time=1";
    EXPECT_FALSE(automatico(linea));
    correr(d.ruta, "timeout 20 sh -c '" + linea + " 2>&1'");
    pollfd p{s, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 20000), 1);
    char paquete[1500];
    const ssize_t n = ::recv(s, paquete, sizeof paquete, 0);
    ::close(s);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(paquete, static_cast<size_t>(n)).find("lineasecretadelallave"), std::string::npos);
}

}  // namespace
