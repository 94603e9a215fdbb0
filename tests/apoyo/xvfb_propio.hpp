// A private Xvfb for one test, on the first free display number, stopped with
// the object; tests that look for windows by title can then run in parallel.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace prueba {

class XvfbPropio {
public:
    XvfbPropio() {
        int tubo[2];
        if (::pipe2(tubo, O_CLOEXEC) != 0) return;
        std::string fd = std::to_string(tubo[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x800x24", "-nolisten", "tcp"};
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
        char c;
        pollfd p{tubo[0], POLLIN, 0};
        while (::poll(&p, 1, 10000) > 0 && ::read(tubo[0], &c, 1) == 1 && c != '\n') numero += c;
        ::close(tubo[0]);
        if (!numero.empty()) pantalla_ = ":" + numero;
    }
    ~XvfbPropio() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& pantalla() const { return pantalla_; }

private:
    pid_t pid_ = -1;
    std::string pantalla_;
};

}  // namespace prueba
