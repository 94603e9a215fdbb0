// The application object: built once when the window has opened, drawn every
// frame, told when the window closes. It holds what the screens keep between
// frames; everything shared with tasks lives in Estado behind `compartido`.
#pragma once

#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "asistente/ciclo.hpp"
#include "consola/memoria_asistente.hpp"
#include "consola/memoria_consola.hpp"
#include "estado/ajustes.hpp"
#include "estado/estado.hpp"
#include "estado/servidores.hpp"
#include "piezas/entorno_ui.hpp"
#include "piezas/fuentes.hpp"
#include "ui/chat.hpp"
#include "ui/conectar.hpp"
#include "ui/envio_archivos.hpp"
#include "ui/historial.hpp"
#include "ui/modo_ventana.hpp"
#include "ui/solicitud.hpp"
#include "ui/tarjeta_equipo.hpp"
#include "ui/ventanas.hpp"
#include "ui/vista_remota.hpp"
#include "ventana/concha.hpp"
#include "ventana/ventana.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace brinvel {

class App final : public AplicacionVentana {
public:
    // Fonts and theme, Estado, settings, textures, remembered
    // accesses, the network, the API key, the demo scenes, the arguments.
    // `servidores`: the directory, relay and extra CA in use (main reads them).
    static std::unique_ptr<App> crear(ContextoCreacion& contexto, Runtime& runtime, Servidores servidores = {});

    // A bare application object around `compartido` (tests build it so).
    App(Runtime* runtime, Compartido compartido, ComandosVentana* comandos);

    void update() override;
    void on_exit() override;
    void antes_del_cuadro() override;

    // What the screens may reach, over this object's fields.
    EntornoUi entorno();

    Runtime* runtime;
    std::shared_ptr<Textura> logo;
    std::array<std::shared_ptr<Textura>, 2> logos_ia;  // "ia-claude", "ia-deepseek"
    Ajustes ajustes;
    Servidores servidores;
    std::optional<Copiado> copiado;
    std::optional<std::pair<std::string, Instante>> sesion_demo;
    Compartido compartido;
    MemoriaChat chat;
    MemoriaHistorial historial;
    MemoriaConectar conectar;
    MemoriaVista vista;
    MemoriaConsola consola;
    MemoriaAsistente asistente;
    VentanasAbiertas ventanas;
    CasillasSolicitud casillas_solicitud;
    ModoVentana modo_ventana;

    ServiciosTecnico servicios;

    // What the terminal panel's assistant reaches: the provider, remote
    // commands, the screen capture.
    ServiciosAsistente servicios_ia;

    // The window shell's services.
    ComandosVentana* comandos;
    CargadorTexturas* texturas = nullptr;  // main thread only
    std::unique_ptr<Fuentes> fuentes;
};

}  // namespace brinvel
