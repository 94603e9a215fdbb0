// Entry point: TLS provider, panic hook, runtime, window, renderer fallback.
#include "asincronia/runtime.hpp"
#include "asistente/proveedor.hpp"
#include "base/entorno.hpp"
#include "base/memoria.hpp"
#include "base/modo_captura_ventana.hpp"
#include "estado/servidores.hpp"
#include "main/arranque.hpp"
#include "main/linea_programa.hpp"
#include "main/una_copia.hpp"
#include "recursos.hpp"
#include "tls/confianza.hpp"
#include "ui/app.hpp"
#include "ventana/concha.hpp"

#include <curl/curl.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    using namespace brinvel;
    // Children get this, not what the process sets for itself below.
    guardar_entorno_original();
    // --version and the usage touch nothing: no data folder, no window.
    if (auto orden = leer_orden(argc, argv, descripcion_programa()); std::holds_alternative<FinOrden>(orden))
        return std::get<FinOrden>(orden).estado;
    devolver_bloques_grandes();
    dibujar_en_el_hilo_de_la_ventana();
    guardar_argumentos(argc, argv);
    // The program's options from the environment, read here once; the layers
    // below get them from these records.
    fijar_modo_captura_ventana(modo_captura_de(std::getenv("BRINVEL_CAPTURA"), std::getenv("BRINVEL_DEMO")));
    {
        const char* anthropic = std::getenv(VARIABLE_ANTHROPIC);
        const char* deepseek = std::getenv(VARIABLE_DEEPSEEK);
        fijar_urls_proveedores({anthropic ? anthropic : "", deepseek ? deepseek : ""});
    }
    // One copy per data folder; screenshot mode stores nothing and shares nothing.
    if (!en_modo_captura_ventana())
        if (auto fin = resolver_copia_unica(iniciado_al_iniciar())) return *fin;

    curl_global_init(CURL_GLOBAL_DEFAULT);
    // The servers and their CA: read once here, for the network and every HTTPS client.
    const Servidores servidores =
        resolver_servidores(servidores_del_entorno(std::getenv("BRINVEL_RELEVO"), std::getenv("BRINVEL_CA_EXTRA")),
                            ruta_servidores_usuario(), ruta_servidores_sistema(), stderr);
    fijar_ca_extra_http(servidores.ca_extra);
    instalar_gancho_de_panico();
    bool opengl = usar_opengl();
    avisar_escritorio_wayland();

    Runtime runtime;
    Runtime::Entrada entrada(runtime);

    AjustesVentana ajustes;
    {
        int w = 0, h = 0, canales = 0;
        unsigned char* px = stbi_load_from_memory(ICONO_PNG, static_cast<int>(ICONO_PNG_TAMANO), &w, &h, &canales, 4);
        if (!px) panico("el icono integrado está dañado");
        ajustes.icono_rgba.assign(px, px + static_cast<size_t>(w) * h * 4);
        ajustes.icono_ancho = w;
        ajustes.icono_alto = h;
        stbi_image_free(px);
    }
    ajustes.nombre_aplicacion = "Brinvel";
    ajustes.titulo = std::string("Brinvel") + " — " + "DALVARO S.A. de C.V.";
    ajustes.ancho = 880;
    ajustes.alto = 500;
    ajustes.redimensionable = false;
    ajustes.renderizador_antiguo = opengl;

    auto resultado = correr_ventana(ajustes, [&](ContextoCreacion& cc) -> std::unique_ptr<AplicacionVentana> {
        return App::crear(cc, runtime, servidores);
    });
    if (!resultado) {
        std::string fallo = resultado.error().mostrar();
        if (!reintentar_con_opengl(fallo)) mostrar_fallo_de_ventana(fallo);
    }
    runtime.detener();
    if (!resultado) {
        std::fprintf(stderr, "Error: %s\n", resultado.error().mostrar().c_str());
        return 1;
    }
    return 0;
}
