#include "red/servicios.hpp"

#include "asincronia/runtime.hpp"
#include "control/control.hpp"
#include "estado/tiempo.hpp"
#include "plataforma/audio.hpp"
#include "plataforma/pantallas_x11.hpp"
#include "portapapeles/portapapeles.hpp"
#include "red/archivos.hpp"
#include "red/pantalla.hpp"
#include "terminal/shell.hpp"
#include "voz/voz.hpp"

namespace brinvel {

namespace {

boost::asio::awaitable<void> pantalla_de_sesion(std::shared_ptr<nodo::Conexion> conexion, CeldasCaptura celdas,
                                                uint32_t textura_maxima) {
    // Nobody reads the outcome: the session goes on without a screen.
    auto r = co_await enviar_pantalla(std::move(conexion), std::move(celdas), textura_maxima);
    (void)r;
}

}  // namespace

ServiciosSesion servicios_reales() {
    ServiciosSesion s;
    s.iniciar_control = iniciar_control;
    s.iniciar_portapapeles = iniciar_portapapeles;
    s.enviar_pantalla = pantalla_de_sesion;
    s.aceptar_flujos = aceptar_flujos;
    s.listar_pantallas = [] { return listar_pantallas(); };
    s.nombre_equipo = [] { return nombre_equipo(); };
    s.pantalla_en_xwayland = [] { return pantalla_en_xwayland(); };
    s.iniciar_voz = [](std::shared_ptr<nodo::Conexion> conexion, Compartido compartido) {
        // The session loops run on the runtime's workers, which know it.
        Runtime* rt = Runtime::actual();
        if (!rt) return Voz{};
        return iniciar_voz(std::move(conexion), audio_portaudio(), std::move(compartido), rt->ejecutor());
    };
    s.aceptar_archivos = [](std::shared_ptr<nodo::Conexion> conexion, Compartido compartido, bool archivos) {
        return aceptar_archivos(std::move(conexion), archivos, std::move(compartido));
    };
    s.correr_en_shell = [](const std::string& comando) { return correr_en_shell(comando); };
    return s;
}

}  // namespace brinvel
