#include "base/carpeta.hpp"

#include <cstdlib>
#include <pwd.h>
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

std::filesystem::path carpeta_datos_de(const char* xdg_data_home,
                                       const std::optional<std::filesystem::path>& personal,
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

}  // namespace brinvel
