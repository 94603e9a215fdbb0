#include "main/registro.hpp"

#include "base/carpeta.hpp"
#include "estado/tiempo.hpp"

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace brinvel {

void registrar(std::string_view mensaje) {
    auto carpeta = carpeta_datos();
    if (auto r = crear_carpeta_privada(carpeta); !r || !*r) return;
    std::string linea = "[" + std::to_string(ahora_unix()) + "] Brinvel " + std::string(VERSION) + " · ";
    linea.append(mensaje);
    linea.push_back('\n');
    int fd = ::open((carpeta / "brinvel.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] auto n = ::write(fd, linea.data(), linea.size());
    ::close(fd);
}

}  // namespace brinvel
