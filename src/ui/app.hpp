// The application object: built once when the window has opened, drawn every
// frame, told when the window closes. It holds what the screens keep between
// frames; everything shared with tasks lives in Estado behind `compartido`.
#pragma once

#include "asincronia/runtime.hpp"
#include "asincronia/tarea.hpp"
#include "asistente/modelos.hpp"
#include "estado/ajustes.hpp"
#include "estado/estado.hpp"
#include "ui/chat_filas.hpp"
#include "ventana/concha.hpp"
#include "ui/entrada_remota.hpp"
#include "ui/envio_archivos.hpp"
#include "ui/fuentes.hpp"
#include "ui/modo_ventana.hpp"
#include "ui/tarjeta_equipo.hpp"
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

enum class ModoZoom : uint32_t { AjustarVentana = 0, AjustarAncho = 1, Fijo = 2 };

struct Zoom {
    ModoZoom modo = ModoZoom::AjustarVentana;
    std::optional<float> factor;  // set whenever Fijo is chosen
    float escala_en_uso = 1.0f;
};

struct UltimoPuntero {
    bool enviado = false;
    float x = 0, y = 0;
};

struct VentanasAbiertas {
    bool ajustes = false;
    bool ayuda = false;
    bool historial = false;
    bool terminal = false;
    bool chat = false;
    bool terminal_demo = false;
};

// A screen capture waiting to go with the next message to the assistant.
// Dropping it releases the thumbnail's texture (main thread only).
struct CapturaAdjunta {
    std::vector<uint8_t> jpeg;
    std::shared_ptr<Textura> miniatura;
};

struct CasillasSolicitud {
    bool control = true;
    bool archivos = true;
    bool portapapeles = true;
    bool recordar = false;
};

class App final : public AplicacionVentana {
public:
    // Fonts and theme, Estado, settings, textures, remembered
    // accesses, the network, the API key, the demo scenes, the arguments.
    static std::unique_ptr<App> crear(ContextoCreacion& contexto, Runtime& runtime);

    // A bare application object around `compartido` (tests build it so).
    App(Runtime* runtime, Compartido compartido, ComandosVentana* comandos);

    void update() override;
    void on_exit() override;
    void antes_del_cuadro() override;

    Runtime* runtime;
    std::shared_ptr<Textura> logo;
    std::array<std::shared_ptr<Textura>, 2> logos_ia;  // "ia-claude", "ia-deepseek"
    Ajustes ajustes;
    std::string campo_direccion;
    std::string campo_clave;
    std::string texto_chat;
    std::string busqueda_historial;
    std::string texto_terminal;
    std::string campo_llave;
    std::optional<std::string> error_conexion;
    std::optional<std::pair<std::string, std::string>> entrada_previa;
    std::optional<std::string> codigo_marcado;
    std::optional<Copiado> copiado;
    std::optional<std::pair<std::string, Instante>> sesion_demo;
    std::optional<std::pair<std::string, std::string>> renombrando;
    std::optional<std::string> quitando;
    std::optional<std::string> id_sesion;
    std::optional<std::pair<std::string, std::string>> nombrar;
    std::optional<std::string> llave_ia;
    std::optional<Proveedor> proveedor_elegido;
    std::shared_ptr<ModelosIa> modelos_ia = std::make_shared<ModelosIa>();
    std::optional<std::pair<uint64_t, std::string>> paso_en_edicion;
    std::set<uint64_t> salidas_completas;
    std::optional<CapturaAdjunta> captura_adjunta;
    // The terminal panel's content height with its transcript at the
    // smallest, as last drawn (the demo scene sizes the window by it).
    float alto_minimo_terminal = 0;
    Compartido compartido;
    std::optional<Tarea> tarea_conexion;
    Zoom zoom;
    uint32_t resolucion = 0;
    ImVec2 resto_rueda{0, 0};
    UltimoPuntero ultimo_puntero;
    bool enfocar_clave = false;
    VentanasAbiertas ventanas;
    CasillasSolicitud casillas_solicitud;
    bool modo_ia = false;
    bool cambiando_llave = false;
    ModoVentana modo_ventana;
    TecladoRemoto teclado_remoto;
    VistaChat vista_chat;  // the chat list's copy of Estado.chat, with row heights
    bool enfocar_chat = false;
    bool enfocar_terminal = false;

    // Where the technician's screens reach services of their own: the
    // clipboard text for a paste, the file dialog and the file-send task.
    std::function<std::optional<std::string>()> leer_portapapeles;
    std::function<EleccionArchivos(unsigned long padre)> selector_archivos = elegir_archivos;
    std::function<void(std::shared_ptr<nodo::Conexion>, std::filesystem::path)> enviar_archivo;

    // The terminal-and-assistant panel and its screen attachment belong to
    // the console, which sits beside this layer; the program wires them.
    std::function<void(App&, const std::string& equipo, bool unix, bool control)> panel_terminal;
    std::function<void(App&)> adjuntar_captura_ia;

    // The window shell's services.
    ComandosVentana* comandos;
    CargadorTexturas* texturas = nullptr;  // main thread only
    std::unique_ptr<Fuentes> fuentes;
};

}  // namespace brinvel
