#include "red/servicios.hpp"

#include "asincronia/runtime.hpp"
#include "estado/tiempo.hpp"
#include "plataforma/audio.hpp"
#include "red/archivos.hpp"
#include "terminal/shell.hpp"
#include "voz/voz.hpp"

namespace brinvel {

ServiciosSesion servicios_reales() {
    ServiciosSesion s;
    s.listar_pantallas = [] { return listar_pantallas(); };
    s.nombre_equipo = [] { return nombre_equipo(); };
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
