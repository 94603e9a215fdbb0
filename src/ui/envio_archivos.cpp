#include "ui/envio_archivos.hpp"

#include "base/entorno.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace brinvel {

void iniciar_envio_archivo(const ServiciosTecnico& servicios, const std::shared_ptr<nodo::Conexion>& conexion,
                           const std::filesystem::path& ruta) {
    if (servicios.enviar_archivo) servicios.enviar_archivo(conexion, ruta);
}

std::vector<std::string> partir_rutas(std::string_view salida) {
    std::vector<std::string> r;
    size_t inicio = 0;
    while (inicio < salida.size()) {
        size_t fin = salida.find('\0', inicio);
        if (fin == std::string_view::npos) break;  // an unterminated tail is cut output
        if (fin > inicio) r.emplace_back(salida.substr(inicio, fin - inicio));
        inicio = fin + 1;
    }
    return r;
}

EleccionArchivos elegir_archivos(unsigned long padre) {
    std::error_code ec;
    std::filesystem::path propio = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    std::string programa = (propio.parent_path() / NOMBRE_SELECTOR).string();
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_adddup2(&acciones, tubo[1], STDOUT_FILENO);
    std::string id = std::to_string(padre);
    std::vector<char*> argv{programa.data()};
    std::string opcion = "--padre";
    if (padre != 0) {
        argv.push_back(opcion.data());
        argv.push_back(id.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    int e = posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv.data(), entorno_original());
    posix_spawn_file_actions_destroy(&acciones);
    close(tubo[1]);
    if (e != 0) {
        close(tubo[0]);
        return std::nullopt;
    }
    std::string salida;
    char b[4096];
    for (;;) {
        ssize_t n = read(tubo[0], b, sizeof b);
        if (n > 0) {
            salida.append(b, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    close(tubo[0]);
    int estado = 0;
    while (waitpid(pid, &estado, 0) < 0 && errno == EINTR) {}
    if (!WIFEXITED(estado)) return std::nullopt;
    if (WEXITSTATUS(estado) == 1) return std::vector<std::string>{};
    if (WEXITSTATUS(estado) != 0) return std::nullopt;
    return partir_rutas(salida);
}

}  // namespace brinvel
