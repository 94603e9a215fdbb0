// A text field of a real toolkit, in its own Python process on the current
// display, with the keyboard focus; it reports its content (UTF-8 in hex on
// standard error) within a few tens of milliseconds of every change, a flood
// of keys included.
#pragma once

#include "esperar.hpp"
#include "servidor_x.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace prueba {

class EntradaPython {
public:
    // Debian's own interpreter, the one python3-tk and python3-gi install
    // for: another python3 first on the PATH may lack them and the test
    // would only skip.
    static constexpr const char* PYTHON = "/usr/bin/python3";

    virtual ~EntradaPython() {
        if (p_.pid > 0) {
            ::kill(p_.pid, SIGTERM);
            esperar_fin(p_.pid, std::chrono::seconds(10));
        }
        if (p_.errores >= 0) ::close(p_.errores);
    }
    EntradaPython(const EntradaPython&) = delete;
    EntradaPython& operator=(const EntradaPython&) = delete;

    bool esperar_listo() {
        return esperar([&] { return leer(), listo_; }, std::chrono::seconds(30));
    }
    std::string texto() {
        leer();
        return texto_;
    }

protected:
    // `guion` prints "listo" once the field has the focus, and reports the
    // content through `informador(leer)`, which gives the function to call
    // every few tens of milliseconds and the one to call on every change.
    explicit EntradaPython(const char* guion, const CambiosEntorno& entorno = {})
        : p_(lanzar_orden({PYTHON, "-c", std::string(PRELUDIO) + guion}, entorno)) {}
    static bool importa(const char* codigo) { return ejecutar({PYTHON, "-c", codigo}) == 0; }

private:
    static constexpr const char* PRELUDIO = R"(
import sys, time
def informador(leer):
    estado = {'texto': None, 'cuando': 0.0}
    def informar(*a):
        t = leer()
        if t != estado['texto']:
            estado['texto'] = t
            estado['cuando'] = time.monotonic()
            print('t' + t.encode('utf-8', 'surrogatepass').hex(), file=sys.stderr, flush=True)
        return True
    def al_cambiar(*a):
        # Under a flood of keys the toolkit's timers wait: changes report
        # themselves, a few tens a second.
        if time.monotonic() - estado['cuando'] >= 0.02:
            informar()
    return informar, al_cambiar
)";

    void leer() {
        char buf[65536];
        for (;;) {
            pollfd p{p_.errores, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) break;
            const ssize_t n = ::read(p_.errores, buf, sizeof buf);
            if (n <= 0) break;
            linea_.append(buf, size_t(n));
        }
        size_t inicio = 0;
        for (size_t i; (i = linea_.find('\n', inicio)) != std::string::npos; inicio = i + 1) {
            const std::string_view l(linea_.data() + inicio, i - inicio);
            if (l == "listo") listo_ = true;
            if (l.empty() || l[0] != 't') continue;
            texto_.clear();
            for (size_t j = 1; j + 1 < l.size(); j += 2)
                texto_ += char(std::stoi(std::string(l.substr(j, 2)), nullptr, 16));
        }
        linea_.erase(0, inicio);
    }

    Proceso p_;
    std::string linea_, texto_;
    bool listo_ = false;
};

}  // namespace prueba
