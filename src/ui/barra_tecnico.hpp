// The technician's session bar: logo, naming strip and the toolbar (end the
// session, zoom, tools menu, the two panel toggles, voice and transfers),
// with the tools menu it opens.
#pragma once

#include "estado/estado.hpp"
#include "piezas/entorno_ui.hpp"
#include "ui/envio_archivos.hpp"
#include "ui/historial.hpp"
#include "ui/ventanas.hpp"
#include "ui/vista_remota.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brinvel {

// The session bar's panel: its height and the margins of its row.
inline constexpr float ALTO_BARRA = 44.0f;
inline constexpr float MARGEN_HORIZONTAL_BARRA = 10.0f;
inline constexpr float MARGEN_VERTICAL_BARRA = 6.0f;

inline constexpr std::array<float, 8> ESCALAS{0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 3.0f};
inline constexpr std::array<uint32_t, 7> RESOLUCIONES{0, 1920, 1600, 1366, 1280, 1024, 800};
inline constexpr float TOLERANCIA_ESCALA = 0.01f;

// What the frame driver copies out of the outgoing session for the bar.
struct CopiaSesionTecnico {
    std::string nombre;
    std::string motivo_relevo;
    std::string ruta;
    std::string sistema;
    Instante inicio;
    Permisos permisos;
    std::shared_ptr<nodo::Conexion> conexion;
};

// Zoom steps from the scale in use.
float escala_actual(const Zoom& z);
float acercar(float s0);
float alejar(float s0);
// The scale label: "Ajustar · {} %" while fitting the window, else "{} %".
std::string etiqueta_escala(ModoZoom modo, float s0);
// The "Escala" submenu's text of a mode.
std::string etiqueta_zoom(ModoZoom modo, std::optional<float> factor);
std::string etiqueta_resolucion(uint32_t ancho);
std::string etiqueta_pantalla(uint32_t indice, const Pantalla& p);

struct Alternador {
    std::string texto;
    bool resaltado = false;
};
Alternador alternador_terminal(size_t pendientes, bool abierto);
Alternador alternador_chat(uint32_t no_leidos, bool abierto);
// Opening one side panel closes the other; closing leaves the other alone.
void alternar_terminal(VentanasAbiertas& v);
void alternar_chat(VentanasAbiertas& v);

// The voice meter's three bar heights for an incoming level 0-100.
std::array<float, 3> alturas_medidor(uint32_t nivel);

struct Progreso {
    size_t cuantos = 0;
    float fraccion = 0;
};
Progreso progreso_transferencias(const std::vector<Transferencia>& t);
std::string texto_progreso(const Progreso& p);

// The chosen files of the dialog, one send task each, in the dialog's order.
void enviar_archivos_elegidos(const EntornoUi& entorno, const ServiciosTecnico& servicios,
                              const std::shared_ptr<nodo::Conexion>& conexion);

void menu_herramientas(const EntornoUi& entorno, MemoriaVista& vista, const ServiciosTecnico& servicios, bool archivos,
                       const std::shared_ptr<nodo::Conexion>& conexion);

// `historial` for the naming strip, `ventanas` for the side panel toggles.
void barra_sesion_tecnico(const EntornoUi& entorno, MemoriaVista& vista, VentanasAbiertas& ventanas,
                          MemoriaHistorial& historial, const ServiciosTecnico& servicios,
                          const CopiaSesionTecnico& copia);

}  // namespace brinvel
