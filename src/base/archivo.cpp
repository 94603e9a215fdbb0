#include "base/archivo.hpp"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace brinvel {

Error error_del_sistema(int numero) {
    return Error(std::error_code(numero, std::system_category()).message());
}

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

std::string sufijo_aleatorio() {
    static constexpr char HEX[] = "0123456789abcdef";
    thread_local std::mt19937_64 gen{std::random_device{}()};
    std::string s(12, '0');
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

}  // namespace

Resultado<void> escribir_archivo(const std::filesystem::path& ruta, std::string_view contenido, ModoArchivo modo) {
    const std::filesystem::path carpeta = ruta.has_parent_path() ? ruta.parent_path() : std::filesystem::path(".");
    const mode_t permisos = modo == ModoArchivo::Privado ? 0600 : 0666;

    std::filesystem::path temporal;
    int fd = -1;
    for (int intento = 0; intento < 16 && fd < 0; ++intento) {
        temporal = carpeta / ("." + ruta.filename().string() + "." + sufijo_aleatorio() + ".tmp");
        fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permisos);
        if (fd < 0 && errno != EEXIST) return error_del_sistema(errno);
    }
    if (fd < 0) return error_del_sistema(EEXIST);
    Descriptor archivo(fd);

    auto fallar = [&](int numero) -> Resultado<void> {
        std::error_code e;
        std::filesystem::remove(temporal, e);
        return error_del_sistema(numero);
    };

    // The umask may have left more than asked for; never less than owner-only for keys.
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
