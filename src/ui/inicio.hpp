// The home screen: the header with the network pill, the footer, and the
// two-card page with its equal-height rule and the grid behind the dark card.
#pragma once

#include "base/error.hpp"
#include "estado/contexto_ui.hpp"
#include "piezas/dibujo.hpp"
#include "ventana/ventana.hpp"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace brinvel {

struct EstadoRedVisible {
    std::string_view texto;
    ImU32 color;
};

// The pill's text and dot colour from whether the endpoint exists and its reachability.
EstadoRedVisible estado_red_visible(bool hay_nodo, uint8_t en_linea);

// Header content: logo, product name, then the settings and help buttons
// and the network pill from the right edge.
void encabezado(const Textura* logo, bool& ajustes_abierto, bool& ayuda_abierta, bool hay_nodo, uint8_t en_linea);

// Footer content: the network status line and the maker's web address.
void pie(std::string_view texto_red);

// The maker's web page and the text shown for it (its host name).
std::string_view direccion_web();
std::string_view texto_direccion_web();

struct DescriptorTarjeta {
    std::string_view ceja;
    std::string_view titulo;
    bool oscura = false;
};

inline constexpr DescriptorTarjeta TARJETA_ESTE_EQUIPO{"Recibir soporte", "Este equipo", true};
inline constexpr DescriptorTarjeta TARJETA_CONECTAR{"Dar soporte", "Conectar a otro equipo", false};

// The heading every card begins with; also sets the card's 6-point spacing.
void encabezado_tarjeta(const DescriptorTarjeta& d);

using ContenidoTarjeta = std::function<void(const DescriptorTarjeta&)>;

// The two cards in two columns with the equal-height rule.
void pantalla_inicio(const ContenidoTarjeta& izquierda, const ContenidoTarjeta& derecha, ContextoUi& ui);

// The minimum content height given to both cards in this frame.
float alto_cajas();

// One square of the grid.
struct Cuadrito {
    ImVec2 min, max;
    ImU32 color;
    bool relleno;
};

// The grid for a card's outer rectangle at input time `t` (seconds).
std::vector<Cuadrito> cuadricula(const ImRect& r, double t);

// Paints the grid and asks for a repaint within 300 ms.
void dibujar_cuadricula(ImDrawList* dl, const ImRect& r, double t, ContextoUi& ui);

}  // namespace brinvel
