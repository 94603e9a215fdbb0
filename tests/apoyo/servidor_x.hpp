// A private Xvfb per test and helpers to run programs against it, so tests
// that look at the screen, the keyboard or the clipboard can run in parallel.
#pragma once

// gtest before Xlib: Xlib's macros (None, Bool…) clash with gtest's names.
#include <gtest/gtest.h>

#include "plataforma/x11.hpp"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace prueba {

inline bool en_path(const std::string& programa) {
    const char* path = std::getenv("PATH");
    std::string resto = path ? path : "/usr/bin:/bin";
    size_t i = 0;
    while (i <= resto.size()) {
        size_t j = resto.find(':', i);
        if (j == std::string::npos) j = resto.size();
        if (::access((resto.substr(i, j - i) + "/" + programa).c_str(), X_OK) == 0) return true;
        i = j + 1;
    }
    return false;
}

// Runs a program (looked up in PATH) to its end, its output discarded; its
// exit status, or -1.
inline int ejecutar(std::vector<std::string> argumentos) {
    std::vector<char*> argv;
    for (auto& a : argumentos) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    posix_spawn_file_actions_addopen(&acciones, 1, "/dev/null", O_WRONLY, 0);
    const int r = ::posix_spawnp(&pid, argv[0], &acciones, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&acciones);
    if (r != 0) return -1;
    int estado = 0;
    if (::waitpid(pid, &estado, 0) != pid) return -1;
    return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
}

struct Proceso {
    pid_t pid = -1;
    int errores = -1;  // read end of the child's standard error
};

// Environment changes for a child: an empty optional removes the variable.
using CambiosEntorno = std::map<std::string, std::optional<std::string>>;

// Starts `orden` (its first word a path, or a name looked up in PATH) with
// the environment changed by `cambios` and standard error on a pipe; or, with
// `registro`, standard output and error appended to that file (a long-lived
// child never blocks on a pipe nobody reads).
inline Proceso lanzar_orden(const std::vector<std::string>& orden, const CambiosEntorno& cambios = {},
                            const std::string& registro = {}) {
    std::map<std::string, std::string> entorno;
    for (char** e = environ; *e; ++e) {
        std::string s = *e;
        auto i = s.find('=');
        if (i != std::string::npos) entorno[s.substr(0, i)] = s.substr(i + 1);
    }
    for (auto& [k, v] : cambios) {
        if (v)
            entorno[k] = *v;
        else
            entorno.erase(k);
    }
    std::vector<std::string> textos;
    for (auto& [k, v] : entorno) textos.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& t : textos) envp.push_back(t.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = orden;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    Proceso p;
    int tubo[2] = {-1, -1};
    if (registro.empty()) {
        EXPECT_EQ(::pipe2(tubo, O_CLOEXEC), 0);
        posix_spawn_file_actions_adddup2(&acciones, tubo[1], 2);
    } else {
        posix_spawn_file_actions_addopen(&acciones, 1, registro.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&acciones, 1, 2);
    }
    EXPECT_EQ(::posix_spawnp(&p.pid, argv[0], &acciones, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&acciones);
    if (tubo[1] >= 0) ::close(tubo[1]);
    p.errores = tubo[0];
    return p;
}

#ifdef BRINVEL_EJECUTABLE
// Starts the program itself with `argumentos`.
inline Proceso lanzar(const std::vector<std::string>& argumentos, const CambiosEntorno& cambios = {},
                      const std::string& registro = {}) {
    std::vector<std::string> orden = {BRINVEL_EJECUTABLE};
    orden.insert(orden.end(), argumentos.begin(), argumentos.end());
    return lanzar_orden(orden, cambios, registro);
}
#endif

// Waits for the child to end: its exit status, 128 when a signal ended it,
// -1 when it did not end in time (it is then killed).
inline int esperar_fin(pid_t pid, std::chrono::milliseconds plazo) {
    auto fin = std::chrono::steady_clock::now() + plazo;
    while (std::chrono::steady_clock::now() < fin) {
        int estado = 0;
        if (::waitpid(pid, &estado, WNOHANG) == pid) return WIFEXITED(estado) ? WEXITSTATUS(estado) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Reads a pipe until every writer is gone (or the time is up), then closes it.
inline std::string leer_todo(int fd, std::chrono::milliseconds plazo) {
    std::string s;
    auto fin = std::chrono::steady_clock::now() + plazo;
    char buf[4096];
    while (std::chrono::steady_clock::now() < fin) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        s.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return s;
}

// A private Xvfb (no TCP, kept alive between clients) on a free display; this
// process's DISPLAY points at it while it lives, and the calling thread's
// shared X connection is reopened on it; with `propio` false the process's
// DISPLAY is left alone (several servers at once: children get `nombre()`).
class ServidorX {
public:
    explicit ServidorX(const std::string& pantalla = "1920x1080x24", bool propio = true) {
        int tubo[2];
        if (::pipe2(tubo, O_CLOEXEC) != 0) return;
        const std::string fd = std::to_string(tubo[1]);
        std::vector<std::string> args = {"Xvfb",   "-displayfd", fd,    "-screen", "0",
                                         pantalla, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        // The write end must survive exec in the server: dup2 onto itself clears CLOEXEC.
        posix_spawn_file_actions_adddup2(&acciones, tubo[1], tubo[1]);
        posix_spawn_file_actions_addopen(&acciones, 2, "/dev/null", O_WRONLY, 0);
        if (::posix_spawnp(&pid_, "Xvfb", &acciones, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&acciones);
        ::close(tubo[1]);
        std::string numero;
        pollfd p{tubo[0], POLLIN, 0};
        char c;
        while (pid_ > 0 && ::poll(&p, 1, 20000) > 0 && ::read(tubo[0], &c, 1) == 1 && c != '\n') numero += c;
        ::close(tubo[0]);
        if (numero.empty()) return;
        nombre_ = ":" + numero;
        if (!propio) return;
        propio_ = true;
        const char* previo = std::getenv("DISPLAY");
        if (previo) previo_ = previo;
        ::setenv("DISPLAY", nombre_.c_str(), 1);
        brinvel::cerrar_conexion_x11();  // a connection left from an earlier server
    }

    ~ServidorX() {
        if (gestor_ > 0) {
            ::kill(gestor_, SIGTERM);
            esperar_fin(gestor_, std::chrono::seconds(10));
        }
        matar();
        if (propio_) {
            if (previo_)
                ::setenv("DISPLAY", previo_->c_str(), 1);
            else
                ::unsetenv("DISPLAY");
            brinvel::cerrar_conexion_x11();
        }
    }
    ServidorX(const ServidorX&) = delete;
    ServidorX& operator=(const ServidorX&) = delete;

    bool listo() const { return !nombre_.empty(); }
    const std::string& nombre() const { return nombre_; }

    // Starts openbox on this display and waits until it manages the screen
    // (the root holds _NET_SUPPORTING_WM_CHECK); false when it did not.
    bool iniciar_gestor(std::chrono::milliseconds plazo = std::chrono::seconds(30)) {
        if (nombre_.empty() || gestor_ > 0) return gestor_ > 0;
        Proceso p = lanzar_orden({"openbox", "--sm-disable"}, {{"DISPLAY", nombre_}}, "/dev/null");
        gestor_ = p.pid;
        if (gestor_ <= 0) return false;
        Display* d = XOpenDisplay(nombre_.c_str());
        if (!d) return false;
        const Atom marca = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
        bool listo = false;
        for (auto fin = std::chrono::steady_clock::now() + plazo; !listo && std::chrono::steady_clock::now() < fin;) {
            Atom tipo;
            int formato;
            unsigned long n = 0, resto;
            unsigned char* datos = nullptr;
            if (XGetWindowProperty(d, DefaultRootWindow(d), marca, 0, 1, False, AnyPropertyType, &tipo, &formato, &n,
                                   &resto, &datos) == Success &&
                n == 1)
                listo = true;
            if (datos) XFree(datos);
            if (!listo) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        XCloseDisplay(d);
        return listo;
    }

    // Ends the server now (clients see their connection lost).
    void matar() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (esperar_fin(pid_, std::chrono::seconds(10)) == -1) ::waitpid(pid_, nullptr, WNOHANG);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    pid_t gestor_ = -1;
    bool propio_ = false;
    std::string nombre_;
    std::optional<std::string> previo_;
};

}  // namespace prueba

// Xvfb is part of the setup: a server that does not start is a failure.
#define REQUIERE_XVFB(servidor) \
    ASSERT_TRUE((servidor).listo()) << "no se pudo iniciar un servidor Xvfb (¿está instalado xvfb?)"

// Tests that define monitors run the real xrandr.
#define REQUIERE_XRANDR() ASSERT_TRUE(prueba::en_path("xrandr")) << "xrandr no está instalado"
