#include "main/arranque.hpp"

#include "asincronia/tarea.hpp"
#include "base/archivo.hpp"
#include "base/carpeta.hpp"
#include "base/modo_captura_ventana.hpp"
#include "estado/proceso.hpp"
#include "main/registro.hpp"
#include "main/una_copia.hpp"
#include "plataforma/pantallas_x11.hpp"
#include "plataforma/procesos.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <mutex>

namespace brinvel {

namespace {
std::terminate_handler GANCHO_PREVIO = nullptr;
}  // namespace

std::filesystem::path ruta_usar_opengl() { return carpeta_datos() / "usar-opengl"; }

bool usar_opengl_con(const std::vector<std::string>& argumentos, const std::filesystem::path& marcador) {
    for (auto& a : argumentos)
        if (a == "--opengl") return true;
    std::error_code e;
    return std::filesystem::symlink_status(marcador, e).type() != std::filesystem::file_type::not_found && !e;
}

bool usar_opengl() { return usar_opengl_con(argumentos_del_proceso(), ruta_usar_opengl()); }

std::vector<std::string> argumentos_de_relanzamiento(const std::vector<std::string>& argumentos) {
    std::vector<std::string> r;
    if (argumentos.size() > 1) r.assign(argumentos.begin() + 1, argumentos.end());
    r.push_back("--opengl");
    return r;
}

namespace {

std::string ruta_ejecutable() {
    std::error_code e;
    auto r = std::filesystem::read_symlink("/proc/self/exe", e);
    return e ? std::string{} : r.string();
}

}  // namespace

bool reintentar_con_opengl(const std::string& fallo) {
    if (usar_opengl()) return false;
    registrar(std::string(RENDERIZADOR_GPU) + " falló, se reintenta con OpenGL: " + fallo);
    if (auto r = crear_carpeta_privada(carpeta_datos()); r && *r)
        (void)escribir_archivo(ruta_usar_opengl(), fallo, ModoArchivo::Privado);  // errors ignored
    std::string exe = ruta_ejecutable();
    if (exe.empty()) return false;
    // The new process must find the data folder free.
    soltar_copia_unica();
    return static_cast<bool>(iniciar_desligado(exe, argumentos_de_relanzamiento(argumentos_del_proceso())));
}

void mostrar_fallo_de_ventana(const std::string& fallo) {
    registrar("no se pudo abrir la ventana: " + fallo);
    auto log = carpeta_datos() / "brinvel.log";
    std::string m;
    m += "Brinvel no pudo abrir su ventana en este equipo.\n";
    m += "\n";
    m += "Causa: " + fallo + "\n";
    m += "\n";
    m += "Suele pasar en servidores o máquinas virtuales sin aceleración de video. Instale o actualice el "
         "controlador de video (o habilite la aceleración 3D de la máquina virtual) y vuelva a abrirlo.\n";
    m += "\n";
    m += "Detalle guardado en: " + log.string() + "\n";
    std::fwrite(m.data(), 1, m.size(), stderr);
    std::fflush(stderr);
}

void avisar_escritorio_wayland() {
    if (en_modo_captura_ventana() || !pantalla_en_xwayland()) return;
    registrar(
        "escritorio Wayland: la pantalla no se puede compartir y el ratón y el teclado remotos solo llegan a "
        "las aplicaciones X");
    const std::string m = std::string(TEXTO_WAYLAND) + "\n";
    std::fwrite(m.data(), 1, m.size(), stderr);
}

std::string texto_de_panico(std::exception_ptr excepcion) {
    std::string texto = "panicked at ";
    if (!excepcion) return texto + "<desconocido>";
    try {
        std::rethrow_exception(excepcion);
    } catch (const Panico& p) {
        texto += std::string(p.donde().file_name()) + ":" + std::to_string(p.donde().line()) + ":" +
                 std::to_string(p.donde().column());
        texto += ":\n";
        texto += p.what();
    } catch (const std::exception& e) {
        texto += "<desconocido>:\n";
        texto += e.what();
    } catch (...) {
        texto += "<desconocido>";
    }
    return texto;
}

namespace {

// Before the first frame every failure is a start-up failure: one relaunch
// with OpenGL, else the message; either way this process ends.
[[noreturn]] void fallo_de_arranque(const std::string& texto) {
    if (reintentar_con_opengl(texto)) std::_Exit(0);
    mostrar_fallo_de_ventana(texto);
    std::_Exit(1);
}

void gancho_de_panico() {
    // Two panics at once each get their line; a panic inside the hook ends here.
    static thread_local bool dentro = false;
    if (dentro) std::abort();
    dentro = true;
    std::string texto = texto_de_panico(std::current_exception());
    if (VENTANA_DIBUJADA.load(std::memory_order_relaxed)) {
        registrar("error: " + texto);
        if (GANCHO_PREVIO) GANCHO_PREVIO();
        std::abort();
    }
    fallo_de_arranque(texto);
}

// A failure that escaped a task is a panic on that task's thread: before the
// first frame it ends the program; after it, it ends only that task, with
// the panic's log line and its report on standard error.
void fallo_de_tarea(std::exception_ptr excepcion) {
    std::string texto = texto_de_panico(excepcion);
    if (!VENTANA_DIBUJADA.load(std::memory_order_relaxed)) fallo_de_arranque(texto);
    registrar("error: " + texto);
    std::fprintf(stderr, "tarea: %s\n", texto.c_str());
}

}  // namespace

void instalar_gancho_de_panico() {
    GANCHO_PREVIO = std::set_terminate(gancho_de_panico);
    instalar_aviso_fallo_tarea(fallo_de_tarea);
}

}  // namespace brinvel
