// A private HOME, XDG_DATA_HOME and XDG_CONFIG_HOME for one test, removed
// afterwards; the real home is never touched. Screenshot mode is off while it
// lives unless the test sets it.
#pragma once

#include "base/modo_captura_ventana.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace prueba {

class EntornoAislado {
public:
    EntornoAislado() {
        std::string plantilla = (std::filesystem::temp_directory_path() / "brinvel-prueba-XXXXXX").string();
        raiz_ = ::mkdtemp(plantilla.data());
        fijar("HOME", (raiz_ / "casa").string());
        fijar("XDG_DATA_HOME", (raiz_ / "datos").string());
        fijar("XDG_CONFIG_HOME", (raiz_ / "config").string());
        fijar("BRINVEL_CAPTURA", std::nullopt);
        brinvel::fijar_modo_captura_ventana(std::nullopt);
        std::filesystem::create_directories(raiz_ / "casa");
    }
    ~EntornoAislado() {
        brinvel::fijar_modo_captura_ventana(modo_previo_);
        for (auto it = previos_.rbegin(); it != previos_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
        std::error_code e;
        std::filesystem::permissions(raiz_, std::filesystem::perms::owner_all, e);
        std::filesystem::remove_all(raiz_, e);
    }
    EntornoAislado(const EntornoAislado&) = delete;
    EntornoAislado& operator=(const EntornoAislado&) = delete;

    const std::filesystem::path& raiz() const { return raiz_; }
    std::filesystem::path datos() const { return raiz_ / "datos" / "brinvel"; }

    // Sets (or unsets, with nothing) a variable until the end of the test.
    void fijar(const std::string& nombre, std::optional<std::string> valor) {
        const char* previo = std::getenv(nombre.c_str());
        previos_.emplace_back(nombre, previo ? std::optional<std::string>(previo) : std::nullopt);
        if (valor)
            ::setenv(nombre.c_str(), valor->c_str(), 1);
        else
            ::unsetenv(nombre.c_str());
    }

    // Screenshot mode, as the program sets it from BRINVEL_CAPTURA, until the
    // end of the test.
    void modo_captura(std::filesystem::path destino, std::string demo = "") {
        brinvel::fijar_modo_captura_ventana(brinvel::ModoCaptura{std::move(destino), std::move(demo)});
    }

private:
    std::optional<brinvel::ModoCaptura> modo_previo_ = brinvel::modo_captura_ventana();
    std::filesystem::path raiz_;
    std::vector<std::pair<std::string, std::optional<std::string>>> previos_;
};

inline std::string leer(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void escribir(const std::filesystem::path& p, const std::string& contenido) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << contenido;
}

}  // namespace prueba
