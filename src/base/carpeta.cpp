#include "base/carpeta.hpp"

#include "base/descriptor.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace brinvel {

std::optional<std::filesystem::path> carpeta_personal() {
    if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h);
    long tam = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(tam > 0 ? static_cast<size_t>(tam) : 16384);
    passwd pw{}, *res = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir && *res->pw_dir)
        return std::filesystem::path(res->pw_dir);
    return std::nullopt;
}

std::filesystem::path carpeta_temporal() {
    if (const char* t = std::getenv("TMPDIR"); t && *t) return std::filesystem::path(t);
    return "/tmp";
}

std::filesystem::path carpeta_datos_de(const char* xdg_data_home, const std::optional<std::filesystem::path>& personal,
                                       const std::filesystem::path& temporal) {
    if (xdg_data_home && *xdg_data_home == '/') return std::filesystem::path(xdg_data_home) / "brinvel";
    if (personal) return *personal / ".local" / "share" / "brinvel";
    return temporal / "brinvel";
}

std::filesystem::path carpeta_datos() {
    return carpeta_datos_de(std::getenv("XDG_DATA_HOME"), carpeta_personal(), carpeta_temporal());
}

void crear_carpeta(const std::filesystem::path& carpeta) {
    std::error_code e;
    std::filesystem::create_directories(carpeta, e);
}

Resultado<bool> crear_carpeta_privada(const std::filesystem::path& carpeta) {
    auto ajena = [&](const char* por_que) {
        return Error(por_que).contexto("la carpeta de datos " + carpeta.string() + " no es privada");
    };
    if (carpeta.has_parent_path()) crear_carpeta(carpeta.parent_path());
    if (::mkdir(carpeta.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // A link to the folder is followed only when this user made it.
    struct stat st {};
    if (::lstat(carpeta.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode) && st.st_uid != ::getuid()) return ajena("es un enlace de otro usuario");
    Descriptor fd(::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return false;
    if (st.st_uid != ::getuid()) return ajena("pertenece a otro usuario");
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), st.st_mode & 07700) != 0) return false;
    return true;
}

}  // namespace brinvel
