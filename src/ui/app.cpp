#include "ui/app.hpp"

#include "asincronia/tarea.hpp"
#include "asistente/llave_ia.hpp"
#include "base/carpeta.hpp"
#include "base/modo_captura_ventana.hpp"
#include "base/utf8.hpp"
#include "consola/servicios_asistente.hpp"
#include "directorio/cliente.hpp"
#include "estado/accesos.hpp"
#include "estado/inicio_automatico.hpp"
#include "estado/proceso.hpp"
#include "piezas/tema.hpp"
#include "plataforma/portapapeles.hpp"
#include "recursos.hpp"
#include "red/archivos.hpp"
#include "red/inicio.hpp"
#include "red/salida.hpp"
#include "ui/demo.hpp"

#include <stb_image.h>

#include <cstdlib>
#include <filesystem>

namespace brinvel {

namespace {

// A system Arial pair only when both files are fonts; else the embedded one.
std::optional<ParFuentes> fuentes_del_sistema() {
    const char* windir = std::getenv("WINDIR");
    auto par =
        buscar_arial(candidatas_arial(windir ? std::optional<std::string>(windir) : std::nullopt), leer_archivo_entero);
    if (par && (!es_fuente_valida(par->regular) || !es_fuente_valida(par->negrita))) return std::nullopt;
    return par;
}

// Decodes an embedded PNG and loads it as a texture; damaged embedded data
// is a programming error.
std::shared_ptr<Textura> cargar_logo_ia(CargadorTexturas& cargador, const std::string& nombre, const unsigned char* png,
                                        size_t tamano) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load_from_memory(png, static_cast<int>(tamano), &w, &h, &n, 4);
    if (!px) panico("la imagen integrada \"" + nombre + "\" está dañada");
    auto t = cargador.cargar(nombre, w, h, px);
    stbi_image_free(px);
    return t;
}

bool con_al_iniciar(const std::vector<std::string>& argumentos) {
    for (const auto& a : argumentos) {
        if (a == "--al-iniciar") return true;
    }
    return false;
}

}  // namespace

App::App(Runtime* r, Compartido c, ComandosVentana* v) : runtime(r), compartido(std::move(c)), comandos(v) {}

std::unique_ptr<App> App::crear(ContextoCreacion& contexto, Runtime& runtime, Servidores servidores) {
    // Fonts and theme, before anything is drawn.
    auto fuentes = std::make_unique<Fuentes>(*ImGui::GetIO().Fonts, fuentes_del_sistema(), contexto.escala);
    fuentes->preparar();
    estilos_texto(ImGui::GetStyle());

    Compartido compartido(estado_inicial(std::chrono::steady_clock::now()), contexto.ui);
    auto app = std::make_unique<App>(&runtime, std::move(compartido), contexto.comandos);
    app->fuentes = std::move(fuentes);
    // Each chosen or dropped file travels as its own task; its entry tells the outcome.
    app->servicios.enviar_archivo = [rt = &runtime, c = app->compartido](std::shared_ptr<nodo::Conexion> conexion,
                                                                         std::filesystem::path ruta) {
        lanzar(rt->ejecutor(), brinvel::enviar_archivo(std::move(conexion), std::move(ruta), c));
    };

    app->ajustes = cargar_ajustes();
    app->servidores = std::move(servidores);

    app->texturas = contexto.texturas;
    if (contexto.texturas) {
        app->logo = cargar_logo_ia(*contexto.texturas, "logo", ICONO_PNG, ICONO_PNG_TAMANO);
        app->logos_ia[0] =
            cargar_logo_ia(*contexto.texturas, "ia-claude", LOGO_IA_CLAUDE_PNG, LOGO_IA_CLAUDE_PNG_TAMANO);
        app->logos_ia[1] =
            cargar_logo_ia(*contexto.texturas, "ia-deepseek", LOGO_IA_DEEPSEEK_PNG, LOGO_IA_DEEPSEEK_PNG_TAMANO);
    }

    // Refreshes the start-at-login entry for the executable that runs now.
    if (inicio_automatico_activo()) (void)cambiar_inicio_automatico(true);

    auto accesos = cargar_accesos();  // empty in screenshot mode
    modificar(app->compartido, [&](Estado& e) { e.accesos = std::move(accesos); });

    const auto modo_captura = modo_captura_ventana();
    const bool captura = modo_captura.has_value();
    if (!captura) {
        // Never in screenshot mode, whose demo accesses and request use
        // public demo keys. The task's handle is dropped: it runs on.
        lanzar(runtime.ejecutor(), iniciar_red(url_directorio(app->ajustes.directorio, app->servidores.directorio),
                                               app->servidores, app->compartido, runtime));
    }
    if (!captura) app->asistente.llave_ia = leer_llave_ia(app->ajustes.ia.proveedor);
    if (captura) {
        PuestaEnEscena puesta = preparar_escenas(app->entorno(), escenas_demo(modo_captura->demo));
        app->ventanas = puesta.ventanas;
        app->historial.nombrar = std::move(puesta.nombrar);
        app->sesion_demo = std::move(puesta.sesion_demo);
        app->asistente.llave_ia = std::move(puesta.llave_ia);
    }

    // The technician's paste takes the system clipboard's text; dropped and
    // chosen files each get their own send task.
    app->servicios.leer_portapapeles = []() -> std::optional<std::string> {
        auto texto = portapapeles_del_sistema().leer();
        if (!texto) return std::nullopt;
        return reparar_utf8(*texto);
    };
    app->servicios.enviar_archivo = [ejecutor = runtime.ejecutor(), compartido = app->compartido](
                                        std::shared_ptr<nodo::Conexion> conexion, std::filesystem::path ruta) {
        (void)lanzar(ejecutor, brinvel::enviar_archivo(std::move(conexion), std::move(ruta), compartido));
    };

    app->modo_ventana.cuenta_minimizar = con_al_iniciar(argumentos_del_proceso()) ? CUADROS_MINIMIZADA : 0;
    app->servicios_ia = servicios_asistente(runtime.bloqueante());
    app->consola.modo_ia = app->asistente.llave_ia.has_value();
    return app;
}

EntornoUi App::entorno() {
    return EntornoUi{.compartido = compartido,
                     .runtime = runtime,
                     .ajustes = &ajustes,
                     .servidores = &servidores,
                     .comandos = comandos,
                     .texturas = texturas,
                     .fuentes = fuentes.get(),
                     .logo = logo,
                     .logos_ia = logos_ia};
}

void App::on_exit() {
    if (runtime) cerrar_red_al_salir(*runtime, compartido);
}

}  // namespace brinvel
