#include "plataforma/procesos.hpp"

#include "base/entorno.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace brinvel {

namespace {

struct Tubo {
    int lectura = -1, escritura = -1;
    ~Tubo() { cerrar(); }
    void cerrar() {
        if (lectura >= 0) ::close(lectura);
        if (escritura >= 0) ::close(escritura);
        lectura = escritura = -1;
    }
};

std::vector<char*> argv_de(const std::string& programa, const std::vector<std::string>& argumentos) {
    std::vector<char*> v;
    v.push_back(const_cast<char*>(programa.c_str()));
    for (auto& a : argumentos) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

Error error_sistema(const std::string& que) { return Error(que + ": " + std::strerror(errno)); }

}  // namespace

Resultado<SalidaProceso> ejecutar_y_leer(const std::string& programa, const std::vector<std::string>& argumentos) {
    Tubo salida, errores;
    int fs[2], fe[2];
    if (::pipe2(fs, O_CLOEXEC) != 0) return error_sistema("no se pudo crear una tubería");
    salida.lectura = fs[0];
    salida.escritura = fs[1];
    if (::pipe2(fe, O_CLOEXEC) != 0) return error_sistema("no se pudo crear una tubería");
    errores.lectura = fe[0];
    errores.escritura = fe[1];

    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acciones, salida.escritura, 1);
    posix_spawn_file_actions_adddup2(&acciones, errores.escritura, 2);
    auto argv = argv_de(programa, argumentos);
    pid_t pid = -1;
    int r = ::posix_spawnp(&pid, programa.c_str(), &acciones, nullptr, argv.data(), entorno_original());
    posix_spawn_file_actions_destroy(&acciones);
    if (r != 0) return Error("no se pudo ejecutar " + programa + ": " + std::strerror(r));
    ::close(salida.escritura);
    ::close(errores.escritura);
    salida.escritura = errores.escritura = -1;

    SalidaProceso res;
    pollfd fds[2] = {{salida.lectura, POLLIN, 0}, {errores.lectura, POLLIN, 0}};
    int abiertos = 2;
    char buf[4096];
    while (abiertos > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? res.salida : res.errores).append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
                --abiertos;
            }
        }
    }
    int estado = 0;
    while (::waitpid(pid, &estado, 0) < 0 && errno == EINTR) {}
    res.estado = WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    return res;
}

Resultado<void> iniciar_desligado(const std::string& programa, const std::vector<std::string>& argumentos) {
    auto argv = argv_de(programa, argumentos);
    pid_t pid = -1;
    // The child gets the standard streams only: Asio opens sockets without
    // close-on-exec, and a browser started from here would keep the session's
    // connections open, even after this process ends.
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    int r = posix_spawn_file_actions_addclosefrom_np(&acciones, 3);
    // posix_spawnp reports a program that cannot be found or run (exec's
    // failure) as its own result.
    if (r == 0) r = ::posix_spawnp(&pid, programa.c_str(), &acciones, nullptr, argv.data(), entorno_original());
    posix_spawn_file_actions_destroy(&acciones);
    if (r != 0) return Error(std::strerror(r)).contexto("no se pudo iniciar " + programa);
    // A thread of its own waits for the child, so that none is left a zombie
    // however long it runs.
    try {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread, the child stays a zombie until this process ends.
    }
    return {};
}

Resultado<void> abrir_con_sistema(const std::string& que) {
    // The address travels as one argument: no shell sees it.
    return iniciar_desligado("xdg-open", {que});
}

}  // namespace brinvel
