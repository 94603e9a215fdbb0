#include "main/una_copia.hpp"

#include "base/carpeta.hpp"
#include "plataforma/ventanas_propias_x11.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace brinvel {

namespace {

constexpr std::string_view PEDIDO_MOSTRAR = "mostrar\n";

// A stable short name for the data folder (FNV-1a), so two copies find the same socket.
std::string huella(const std::string& texto) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : texto) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char t[17];
    std::snprintf(t, sizeof t, "%016llx", static_cast<unsigned long long>(h));
    return t;
}

bool cabe_en_direccion(const std::filesystem::path& p) { return p.native().size() < sizeof(sockaddr_un{}.sun_path); }

sockaddr_un direccion(const std::filesystem::path& p) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, p.c_str(), p.native().size());
    return a;
}

// Opens the lock file, 0600 and this user's: anything else found under its
// name (left when the folder was open to others) is replaced.
int abrir_cerrojo(const std::filesystem::path& ruta) {
    for (int intento = 0; intento < 2; ++intento) {
        int fd = ::open(ruta.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()) {
            if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);
            return fd;
        }
        if (fd >= 0) ::close(fd);
        ::unlink(ruta.c_str());
    }
    return -1;
}

class CopiaUnica {
public:
    // Empty when another process holds the lock.
    static Resultado<std::unique_ptr<CopiaUnica>> tomar() {
        const auto carpeta = carpeta_datos();
        auto privada = crear_carpeta_privada(carpeta);
        if (!privada) return privada.error();
        if (!*privada) return std::make_unique<CopiaUnica>(-1);  // no folder: nothing to share either
        // A file in the private folder: nobody else can open it to hold it,
        // and a crash lets go.
        int fd = abrir_cerrojo(ruta_cerrojo_copia(carpeta));
        if (fd < 0) return std::make_unique<CopiaUnica>(-1);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool ocupada = errno == EWOULDBLOCK;
            ::close(fd);
            if (ocupada) return std::unique_ptr<CopiaUnica>();
            return std::make_unique<CopiaUnica>(-1);
        }
        auto c = std::make_unique<CopiaUnica>(fd);
        c->escuchar(carpeta);
        return c;
    }

    explicit CopiaUnica(int cerrojo) : cerrojo_(cerrojo) {}
    ~CopiaUnica() {
        if (escucha_ >= 0) {
            ::shutdown(escucha_, SHUT_RDWR);  // wakes the accept
            if (hilo_.joinable()) hilo_.join();
            ::close(escucha_);
            ::unlink(ruta_.c_str());
        }
        if (cerrojo_ >= 0) ::close(cerrojo_);
    }
    CopiaUnica(const CopiaUnica&) = delete;
    CopiaUnica& operator=(const CopiaUnica&) = delete;

private:
    void escuchar(const std::filesystem::path& carpeta) {
        auto ruta = ruta_enchufe_copia(carpeta, std::getenv("XDG_RUNTIME_DIR"));
        if (!ruta) return;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        // A socket left by a copy that crashed: the lock says nobody uses it.
        ::unlink(ruta->c_str());
        const sockaddr_un a = direccion(*ruta);
        const mode_t previa = ::umask(077);
        const bool bien = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 4) == 0;
        ::umask(previa);
        if (!bien) {
            ::close(fd);
            return;
        }
        escucha_ = fd;
        ruta_ = *ruta;
        hilo_ = std::thread([fd] {
            for (;;) {
                int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;  // shut down
                }
                char pedido[16];
                timeval espera{1, 0};
                ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &espera, sizeof espera);
                const ssize_t n = ::recv(c, pedido, sizeof pedido, 0);
                ::close(c);
                if (n > 0 && std::string_view(pedido, static_cast<size_t>(n)) == PEDIDO_MOSTRAR)
                    mostrar_ventanas_propias();
            }
        });
    }

    int cerrojo_;
    int escucha_ = -1;
    std::filesystem::path ruta_;
    std::thread hilo_;
};

std::mutex M;
std::unique_ptr<CopiaUnica> COPIA;

}  // namespace

std::optional<std::filesystem::path> ruta_enchufe_copia(const std::filesystem::path& carpeta,
                                                        const char* xdg_runtime_dir) {
    if (xdg_runtime_dir && *xdg_runtime_dir == '/') {
        auto p = std::filesystem::path(xdg_runtime_dir) / ("brinvel-" + huella(carpeta.string()) + ".sock");
        struct stat s {};
        if (::stat(xdg_runtime_dir, &s) == 0 && S_ISDIR(s.st_mode) && s.st_uid == ::getuid() && cabe_en_direccion(p))
            return p;
    }
    auto p = carpeta / "brinvel.sock";
    if (cabe_en_direccion(p)) return p;
    return std::nullopt;
}

std::filesystem::path ruta_cerrojo_copia(const std::filesystem::path& carpeta) { return carpeta / "brinvel.lock"; }

Resultado<bool> tomar_copia_unica() {
    std::lock_guard l(M);
    if (COPIA) return true;
    auto c = CopiaUnica::tomar();
    if (!c) return c.error();
    COPIA = std::move(*c);
    return COPIA != nullptr;
}

std::optional<int> resolver_copia_unica(bool al_iniciar) {
    auto propia = tomar_copia_unica();
    if (propia && *propia) return std::nullopt;
    std::string causa;
    if (!propia) {
        causa = propia.error().mostrar();
    } else if (pedir_mostrar_ventana(!al_iniciar)) {
        return 0;
    } else {
        causa = "otro proceso tiene tomada la carpeta de datos " + carpeta_datos().string() +
                " y no responde; cierre las otras copias de Brinvel o vuelva a iniciar la sesión";
    }
    std::fprintf(stderr, "Brinvel no pudo iniciar: %s.\n", causa.c_str());
    return 1;
}

void soltar_copia_unica() {
    std::lock_guard l(M);
    COPIA.reset();
}

bool pedir_mostrar_ventana(bool mostrar) {
    auto ruta = ruta_enchufe_copia(carpeta_datos(), std::getenv("XDG_RUNTIME_DIR"));
    if (!ruta) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_un a = direccion(*ruta);
    bool bien = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 &&
                (!mostrar || ::send(fd, PEDIDO_MOSTRAR.data(), PEDIDO_MOSTRAR.size(), MSG_NOSIGNAL) ==
                                 static_cast<ssize_t>(PEDIDO_MOSTRAR.size()));
    ::close(fd);
    return bien;
}

}  // namespace brinvel
