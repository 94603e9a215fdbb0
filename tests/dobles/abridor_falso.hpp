// A stand-in for the system's opener: an `xdg-open` in a folder of its own,
// to be put first on PATH, that appends each address it gets to a file.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace prueba {

class AbridorFalso {
public:
    explicit AbridorFalso(const std::filesystem::path& raiz) : bin_(raiz / "bin"), recibido_(raiz / "recibido.txt") {
        std::filesystem::create_directories(bin_);
        {
            std::ofstream guion(bin_ / "xdg-open");
            guion << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << recibido_.string() << "'\n";
        }
        std::filesystem::permissions(bin_ / "xdg-open", std::filesystem::perms::owner_all);
    }

    // The folder that holds the opener.
    const std::filesystem::path& carpeta() const { return bin_; }

    // The addresses received so far, one per start, in the order written.
    std::vector<std::string> recibidos() const {
        std::ifstream f(recibido_);
        std::vector<std::string> r;
        for (std::string l; std::getline(f, l);) r.push_back(l);
        return r;
    }

private:
    std::filesystem::path bin_;
    std::filesystem::path recibido_;
};

}  // namespace prueba
