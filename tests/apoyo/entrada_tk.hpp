// A Tk entry (python3-tk) with the keyboard focus, in its own process on
// the current display; it reports its content on every change.
#pragma once

#include "esperar.hpp"
#include "servidor_x.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace prueba {

// It writes its content, as UTF-8 in hex, on every change.
class EntradaTk {
public:
    // Debian's own interpreter, the one python3-tk installs for: another
    // python3 first on the PATH may lack Tk and the test would only skip.
    static constexpr const char* PYTHON = "/usr/bin/python3";
    static bool disponible() {
        return ejecutar({PYTHON, "-c", "import tkinter"}) == 0;
    }
    EntradaTk() {
        static const char* GUION = R"(
import sys, tkinter as tk
r = tk.Tk()
r.geometry('700x80+0+0')
v = tk.StringVar()
e = tk.Entry(r, textvariable=v, width=90)
e.pack()
v.trace_add('write', lambda *a: print('t' + v.get().encode('utf-8', 'surrogatepass').hex(), file=sys.stderr, flush=True))
def listo():
    # The keyboard description loaded now, as after a person's first key:
    # a map change made while Tk loads it at its first key event is missed.
    r.event_generate('<KeyPress-space>', when='now')
    r.event_generate('<KeyRelease-space>', when='now')
    e.focus_force()
    r.update()
    print('listo', file=sys.stderr, flush=True)
r.after(200, listo)
r.mainloop()
)";
        p_ = lanzar_orden({PYTHON, "-c", GUION});
    }
    ~EntradaTk() {
        if (p_.pid > 0) {
            ::kill(p_.pid, SIGTERM);
            esperar_fin(p_.pid, std::chrono::seconds(10));
        }
        if (p_.errores >= 0) ::close(p_.errores);
    }
    bool esperar_listo() {
        return esperar([&] { return leer(), listo_; }, std::chrono::seconds(30));
    }
    std::string texto() {
        leer();
        return texto_;
    }

private:
    void leer() {
        char buf[4096];
        for (;;) {
            pollfd p{p_.errores, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) break;
            const ssize_t n = ::read(p_.errores, buf, sizeof buf);
            if (n <= 0) break;
            linea_.append(buf, size_t(n));
        }
        for (size_t i; (i = linea_.find('\n')) != std::string::npos; linea_.erase(0, i + 1)) {
            const std::string l = linea_.substr(0, i);
            if (l == "listo") listo_ = true;
            if (l.empty() || l[0] != 't') continue;
            texto_.clear();
            for (size_t j = 1; j + 1 < l.size(); j += 2) texto_ += char(std::stoi(l.substr(j, 2), nullptr, 16));
        }
    }
    Proceso p_;
    std::string linea_, texto_;
    bool listo_ = false;
};

}  // namespace prueba
