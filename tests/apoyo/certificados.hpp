// Temporary folders and the servers' test certificates, made once per test
// program by servidores/certificado.sh (the program defines
// BRINVEL_GUION_CERTIFICADO with its path).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace prueba {

// A new empty folder under the temporary folder.
inline std::filesystem::path carpeta_temporal_nueva(const char* nombre) {
    std::string p = (std::filesystem::temp_directory_path() / (std::string(nombre) + "-XXXXXX")).string();
    if (!::mkdtemp(p.data())) std::abort();
    return p;
}

// A new empty folder, removed with everything in it when this goes.
struct CarpetaTemporal {
    std::filesystem::path ruta;
    explicit CarpetaTemporal(const char* nombre) : ruta(carpeta_temporal_nueva(nombre)) {}
    CarpetaTemporal(const CarpetaTemporal&) = delete;
    CarpetaTemporal& operator=(const CarpetaTemporal&) = delete;
    ~CarpetaTemporal() {
        std::error_code e;
        std::filesystem::remove_all(ruta, e);
    }
};

#ifdef BRINVEL_GUION_CERTIFICADO
// The test CA and the servers' certificate, made once per test program.
inline const std::filesystem::path& certificados() {
    struct Carpeta {
        std::filesystem::path p = carpeta_temporal_nueva("brinvel-certificados");
        Carpeta() {
            std::string orden = std::string("bash '") + BRINVEL_GUION_CERTIFICADO + "' '" + p.string() + "'";
            if (std::system(orden.c_str()) != 0) std::abort();
        }
        ~Carpeta() { std::filesystem::remove_all(p); }
    };
    static Carpeta c;
    return c.p;
}
#endif

}  // namespace prueba
