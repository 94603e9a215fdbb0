// Two real programs, the technician's and the helped computer's, each on its
// own private X display with a window manager, over the directory and relay
// servers started as subprocesses on loopback. Every child starts with
// posix_spawn (argv only, no shell) on ephemeral ports and is killed by pid,
// in reverse order, when the rig goes. The helped program gets a key the rig
// chose, so its code is known; its session key is not (it is on screen only).
//
// The program needs BRINVEL_EJECUTABLE, BRINVEL_DIRECTORIO_EXE,
// BRINVEL_RELEVO_EXE and BRINVEL_GUION_CERTIFICADO (tests/CMakeLists.txt:
// brinvel_dos_programas).
#pragma once

#include "plazo_anotado.hpp"
#include "servidor_x.hpp"
#include "ventana_x.hpp"

#include "base/identidad.hpp"
#include "base/llave_secreta.hpp"
#include "ca_extra.hpp"
#include "certificados.hpp"
#include "directorio/cliente.hpp"
#include "entorno.hpp"
#include "estado/ajustes.hpp"

#include <sodium.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace prueba {

// Waits until `archivo` holds a line containing `marca`; that line.
inline std::optional<std::string> esperar_linea(const std::filesystem::path& archivo, const std::string& marca,
                                                std::chrono::milliseconds plazo) {
    const auto fin = std::chrono::steady_clock::now() + plazo;
    for (;;) {
        const std::string texto = leer(archivo);
        if (auto i = texto.find(marca); i != std::string::npos) {
            auto fin_linea = texto.find('\n', i);
            if (fin_linea != std::string::npos) {
                auto inicio = texto.rfind('\n', i);
                inicio = inicio == std::string::npos ? 0 : inicio + 1;
                return texto.substr(inicio, fin_linea - inicio);
            }
        }
        if (std::chrono::steady_clock::now() >= fin) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The number right after `antes` in `texto`, or -1.
inline int puerto_en(const std::string& texto, const std::string& antes) {
    auto i = texto.find(antes);
    if (i == std::string::npos) return -1;
    i += antes.size();
    int n = 0;
    bool alguno = false;
    while (i < texto.size() && texto[i] >= '0' && texto[i] <= '9') {
        n = n * 10 + (texto[i++] - '0');
        alguno = true;
    }
    return alguno ? n : -1;
}

// Runs a tool (xdotool…) against one display to its end: its exit status,
// -1 when it did not end within `plazo`.
inline int ejecutar_en(const std::string& pantalla, const std::vector<std::string>& orden,
                       std::chrono::milliseconds plazo = std::chrono::seconds(30)) {
    Proceso p = lanzar_orden(orden, {{"DISPLAY", pantalla}}, "/dev/null");
    return p.pid > 0 ? esperar_fin(p.pid, plazo) : -1;
}

// The first of the rig's tools missing on this machine, or nothing.
inline std::optional<std::string> falta_herramienta() {
    for (const char* p : {"Xvfb", "openbox", "xdotool"})
        if (!en_path(p)) return std::string(p);
    return std::nullopt;
}

#if defined(BRINVEL_EJECUTABLE) && defined(BRINVEL_DIRECTORIO_EXE) && defined(BRINVEL_RELEVO_EXE) && \
    defined(BRINVEL_GUION_CERTIFICADO)

class DosProgramas {
public:
    // One side: its display (with openbox), its private folders, its program.
    struct Lado {
        std::string nombre;  // "tecnico" or "ayudado"
        std::unique_ptr<ServidorX> x;
        std::string pantalla_externa;  // set before `arrancar`: a display the caller runs, used as it is
        std::filesystem::path casa;    // HOME; data and config folders below it
        std::filesystem::path registro;
        // Words before the program's (e.g. `ip netns exec NS`, another computer).
        std::vector<std::string> envoltura;
        Proceso programa;
        std::filesystem::path datos() const { return casa / "datos" / "brinvel"; }
        const std::string& pantalla() const { return x ? x->nombre() : pantalla_externa; }
    };

    struct Opciones {
        std::string pantalla = "1280x800x24";
        std::string tecnico = "Técnica de Prueba";
        // Started with `arrancar` or left for the caller's `arrancar_programa`.
        bool programas = true;
        // Started on loopback, or the caller's: then `ca`, `url_directorio`
        // and `url_relevo` are set before `arrancar`.
        bool servidores = true;
    };

    DosProgramas() : DosProgramas(Opciones{}) {}
    explicit DosProgramas(Opciones o) : opciones_(std::move(o)) {
        tecnico.nombre = "tecnico";
        ayudado.nombre = "ayudado";
    }
    ~DosProgramas() {
        detener();
        std::error_code e;
        std::filesystem::remove_all(carpeta, e);
    }
    DosProgramas(const DosProgramas&) = delete;
    DosProgramas& operator=(const DosProgramas&) = delete;

    // Starts everything; empty when ready, else what failed.
    std::string arrancar() {
        const auto limite = std::chrono::seconds(60);
        if (opciones_.servidores)
            if (auto error = arrancar_servidores(limite); !error.empty()) return error;
        return arrancar_lados();
    }

    // Certificates, then the two servers on free ports.
    std::string arrancar_servidores(std::chrono::milliseconds limite) {
        const std::string cert = (carpeta / "cert").string();
        if (ejecutar({"bash", BRINVEL_GUION_CERTIFICADO, cert}) != 0) return "no se pudieron hacer los certificados";
        ca = (carpeta / "cert" / "ca.pem").string();
        const std::string pem = cert + "/servidor.pem", llave = cert + "/servidor.key";

        const auto reg_dir = carpeta / "directorio.log";
        directorio_ = lanzar_orden({BRINVEL_DIRECTORIO_EXE, "--certificado", pem, "--llave", llave, "--direccion",
                                    "127.0.0.1", "--puerto", "0", "--base", (carpeta / "d.sqlite").string()},
                                   {}, reg_dir.string());
        auto linea = esperar_linea(reg_dir, "escuchando en https://127.0.0.1:", limite);
        if (!linea) return "el directorio no arrancó: " + leer(reg_dir);
        url_directorio = "https://127.0.0.1:" + std::to_string(puerto_en(*linea, "127.0.0.1:"));

        const auto reg_relevo = carpeta / "relevo.log";
        relevo_ = lanzar_orden({BRINVEL_RELEVO_EXE, "--certificado", pem, "--llave", llave, "--escuchar", "127.0.0.1:0",
                                "--stun", "0", "--stun2", "0"},
                               {}, reg_relevo.string());
        linea = esperar_linea(reg_relevo, "relevo: escuchando en 127.0.0.1:", limite);
        if (!linea) return "el relevo no arrancó: " + leer(reg_relevo);
        url_relevo = "https://127.0.0.1:" + std::to_string(puerto_en(*linea, "127.0.0.1:"));
        return {};
    }

    std::string arrancar_lados() {
        // Two displays, each managed by openbox.
        for (Lado* l : {&tecnico, &ayudado}) {
            if (l->pantalla_externa.empty()) {
                l->x = std::make_unique<ServidorX>(opciones_.pantalla, false);
                if (!l->x->listo()) return "no se pudo iniciar Xvfb";
                if (!l->x->iniciar_gestor()) return "openbox no tomó la pantalla " + l->pantalla();
            }
            l->casa = carpeta / l->nombre;
            l->registro = carpeta / (l->nombre + ".log");
            std::filesystem::create_directories(l->casa);
            brinvel::Ajustes a;
            a.tecnico = opciones_.tecnico;
            a.directorio = url_directorio;
            escribir(l->datos() / "ajustes.json", brinvel::texto_ajustes(a));
        }

        // The helped computer's identity, so its code is known beforehand.
        std::array<uint8_t, 32> semilla;
        randombytes_buf(semilla.data(), semilla.size());
        const brinvel::LlaveSecreta llave_ayudado(semilla);
        escribir(ayudado.datos() / "equipo.key", std::string(reinterpret_cast<const char*>(semilla.data()), 32));
        std::filesystem::permissions(ayudado.datos() / "equipo.key",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        codigo = brinvel::codigo_de_llave(brinvel::LlavePublica(llave_ayudado.publica()), 0);

        if (!opciones_.programas) return {};
        for (Lado* l : {&ayudado, &tecnico}) arrancar_programa(*l);
        return esperar_anotado() ? std::string() : "el equipo ayudado no se anotó en el directorio";
    }

    // Starts the program of one side (`arrancar` does, unless told not to),
    // with `extra` on top of the rig's environment.
    void arrancar_programa(Lado& l, const std::vector<std::string>& argumentos = {}, const CambiosEntorno& extra = {}) {
        std::vector<std::string> orden = l.envoltura;
        orden.push_back(BRINVEL_EJECUTABLE);
        orden.insert(orden.end(), argumentos.begin(), argumentos.end());
        CambiosEntorno entorno = {{"DISPLAY", l.pantalla()},
                                  {"HOME", l.casa.string()},
                                  {"XDG_DATA_HOME", (l.casa / "datos").string()},
                                  {"XDG_CONFIG_HOME", (l.casa / "config").string()},
                                  {"BRINVEL_RELEVO", url_relevo},
                                  {"BRINVEL_CA_EXTRA", ca},
                                  {"BRINVEL_CAPTURA", std::nullopt},
                                  {"BRINVEL_DEMO", std::nullopt},
                                  {"USER", "tecnica"},
                                  {"HOSTNAME", "EQUIPO-AYUDADO"}};
        for (const auto& [nombre, valor] : extra) entorno[nombre] = valor;
        l.programa = lanzar_orden(orden, entorno, l.registro.string());
    }

    // Waits until the directory answers for the helped computer's code. The
    // directory answers each address 30 lookups a minute, and the programs'
    // own lookups come from the same address: asking every 100 ms on a slow
    // machine used them all up, and then no answer could come for a minute.
    // The pauses between tries double up to PAUSA_MAXIMA_ANOTADO.
    static constexpr auto PAUSA_MAXIMA_ANOTADO = std::chrono::seconds(3);
    bool esperar_anotado(std::chrono::milliseconds plazo = PLAZO_ANOTADO) {
        // The lookup trusts the test CA, as the program does from its variable.
        CaExtraFijada confianza(ca);
        const auto fin = std::chrono::steady_clock::now() + plazo;
        std::chrono::milliseconds pausa(100);
        while (std::chrono::steady_clock::now() < fin) {
            if (brinvel::consultar_codigo(url_directorio, codigo)) return true;
            const auto resta =
                std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
            std::this_thread::sleep_for(std::max(std::chrono::milliseconds(0), std::min(pausa, resta)));
            pausa = std::min<std::chrono::milliseconds>(pausa * 2, PAUSA_MAXIMA_ANOTADO);
        }
        return brinvel::consultar_codigo(url_directorio, codigo).has_value();
    }

    // What a side's program wrote, for a failure's message.
    std::string registro(const Lado& l) const { return leer(l.registro); }

    // Kills every child by pid, newest first: programs, displays, servers.
    void detener() {
        for (Lado* l : {&tecnico, &ayudado}) matar(l->programa.pid);
        for (Lado* l : {&tecnico, &ayudado}) l->x.reset();
        matar(relevo_.pid);
        matar(directorio_.pid);
    }

    // Ends one side's program now; -1 when it had to be killed.
    static int matar(pid_t& pid) {
        if (pid <= 0) return 0;
        ::kill(pid, SIGTERM);
        const int r = esperar_fin(pid, std::chrono::seconds(10));
        pid = -1;
        return r;
    }

    // The rig's folder: certificates, logs and both homes.
    std::filesystem::path carpeta = carpeta_temporal_nueva("brinvel-dos-programas");
    std::string ca, url_directorio, url_relevo, codigo;
    Lado tecnico, ayudado;

private:
    Opciones opciones_;
    Proceso directorio_, relevo_;
};

#endif

}  // namespace prueba
