// A headless weston with Xwayland, as a Wayland desktop runs X programs: its
// private runtime folder and socket, and the X display that Xwayland serves
// (started by weston on the first X client).
#pragma once

#include "certificados.hpp"
#include "dos_programas.hpp"
#include "servidor_x.hpp"

#include <chrono>
#include <filesystem>
#include <string>

namespace prueba {

class Weston {
public:
    explicit Weston(const std::string& ancho = "1280", const std::string& alto = "800") {
        if (!en_path("weston") || !en_path("Xwayland")) return;
        std::filesystem::permissions(carpeta, std::filesystem::perms::owner_all);
        registro = carpeta / "weston.log";
        proceso_ = lanzar_orden(
            {"weston", "--backend=headless-backend.so", "--xwayland", "--socket=" + SOCKET, "--width=" + ancho,
             "--height=" + alto, "--idle-time=0", "--log=" + registro.string()},
            {{"XDG_RUNTIME_DIR", carpeta.string()}, {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", std::nullopt}},
            (carpeta / "salida.log").string());
        const auto linea = esperar_linea(registro, "xserver listening on display :", std::chrono::seconds(30));
        if (!linea) return;
        const int numero = puerto_en(*linea, "display :");
        if (numero >= 0) pantalla_ = ":" + std::to_string(numero);
    }
    ~Weston() {
        if (proceso_.pid > 0) {
            ::kill(proceso_.pid, SIGTERM);
            esperar_fin(proceso_.pid, std::chrono::seconds(10));
        }
        std::error_code e;
        std::filesystem::remove_all(carpeta, e);
    }
    Weston(const Weston&) = delete;
    Weston& operator=(const Weston&) = delete;

    bool listo() const { return !pantalla_.empty(); }
    // Xwayland's display, as DISPLAY.
    const std::string& pantalla() const { return pantalla_; }
    // What a program of this desktop finds in its environment.
    CambiosEntorno entorno() const {
        return {{"XDG_RUNTIME_DIR", carpeta.string()}, {"WAYLAND_DISPLAY", SOCKET}, {"XDG_SESSION_TYPE", "wayland"}};
    }
    // The running Xwayland's pid, or -1.
    pid_t xwayland() const {
        const std::string t = leer(registro);
        const auto i = t.rfind("Spawned Xwayland server, pid ");
        if (i == std::string::npos) return -1;
        const int pid = puerto_en(t.substr(i), "pid ");
        return pid > 0 && ::kill(pid, 0) == 0 ? pid : -1;
    }

    std::filesystem::path carpeta = carpeta_temporal_nueva("brinvel-weston");
    std::filesystem::path registro;

private:
    inline static const std::string SOCKET = "wayland-brinvel";
    Proceso proceso_;
    std::string pantalla_;
};

}  // namespace prueba
