#include "base/archivo.hpp"

#include "base/sistema.hpp"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brinvel {

Error error_del_sistema(int numero) { return Error(texto_del_sistema(numero)); }

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, reporting the error a delayed write may surface here.
    int cerrar() {
        int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

constexpr size_t LARGO_SUFIJO = 12;

std::string sufijo_aleatorio() {
    static constexpr char HEX[] = "0123456789abcdef";
    thread_local std::mt19937_64 gen{std::random_device{}()};
    std::string s(LARGO_SUFIJO, '0');
    for (auto& c : s) c = HEX[gen() & 15];
    return s;
}

Resultado<void> escribir_todo(int fd, std::string_view datos) {
    while (!datos.empty()) {
        ssize_t n = ::write(fd, datos.data(), datos.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_del_sistema(errno);
        }
        datos.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// ".NAME.<12 hex digits>.tmp": the temporaries of `nombre` this code makes.
bool es_temporal_de(const std::string& entrada, const std::string& nombre) {
    const std::string inicio = "." + nombre + ".";
    const std::string fin = ".tmp";
    if (entrada.size() != inicio.size() + LARGO_SUFIJO + fin.size()) return false;
    if (entrada.compare(0, inicio.size(), inicio) != 0 ||
        entrada.compare(entrada.size() - fin.size(), fin.size(), fin) != 0)
        return false;
    for (size_t i = inicio.size(); i < inicio.size() + LARGO_SUFIJO; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(entrada[i]))) return false;
    return true;
}

// Removes the temporaries of `nombre` left by writers that died (a kill or
// a crash between creating and renaming): for the device key these are
// copies of the secret. A live writer holds a lock on its temporary, so only
// the abandoned ones can be locked here.
void quitar_temporales_abandonados(const std::filesystem::path& carpeta, const std::string& nombre) {
    std::error_code e;
    for (const auto& entrada : std::filesystem::directory_iterator(carpeta, e)) {
        if (!es_temporal_de(entrada.path().filename().string(), nombre)) continue;
        const int fd = ::open(entrada.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        Descriptor d(fd);
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) continue;  // its writer is alive
        ::unlink(entrada.path().c_str());
    }
}

}  // namespace

Resultado<void> escribir_archivo(const std::filesystem::path& ruta, std::string_view contenido, ModoArchivo modo) {
    const std::filesystem::path carpeta = ruta.has_parent_path() ? ruta.parent_path() : std::filesystem::path(".");
    const mode_t permisos = modo == ModoArchivo::Privado ? 0600 : 0666;

    quitar_temporales_abandonados(carpeta, ruta.filename().string());

    std::filesystem::path temporal;
    int fd = -1;
    for (int intento = 0; intento < 16 && fd < 0; ++intento) {
        temporal = carpeta / ("." + ruta.filename().string() + "." + sufijo_aleatorio() + ".tmp");
        fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permisos);
        if (fd < 0 && errno != EEXIST) return error_del_sistema(errno);
    }
    if (fd < 0) return error_del_sistema(EEXIST);
    Descriptor archivo(fd);
    // Marks the temporary as in use until this descriptor closes (or the
    // process dies); a new file, so nobody else holds it.
    ::flock(archivo.get(), LOCK_EX | LOCK_NB);

    auto fallar = [&](int numero) -> Resultado<void> {
        std::error_code e;
        std::filesystem::remove(temporal, e);
        return error_del_sistema(numero);
    };

    // Created 0600 at most (the umask only takes away); the umask may have
    // taken too much: owner read and write, nothing for others, before any byte.
    if (modo == ModoArchivo::Privado && ::fchmod(archivo.get(), 0600) != 0) return fallar(errno);
    if (auto r = escribir_todo(archivo.get(), contenido); !r) {
        std::error_code e;
        std::filesystem::remove(temporal, e);
        return r;
    }
    if (::fsync(archivo.get()) != 0) return fallar(errno);
    if (archivo.cerrar() != 0) return fallar(errno);
    if (::rename(temporal.c_str(), ruta.c_str()) != 0) return fallar(errno);

    // Make the rename itself durable; the new file is complete either way.
    if (int dir = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Resultado<std::string> leer_archivo(const std::filesystem::path& ruta) {
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return error_del_sistema(errno);
    Descriptor archivo(fd);
    std::string datos;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(archivo.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return error_del_sistema(errno);
        }
        if (n == 0) break;
        datos.append(buf, static_cast<size_t>(n));
    }
    return Resultado<std::string>(boost::system::in_place_value, std::move(datos));
}

}  // namespace brinvel
