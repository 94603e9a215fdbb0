// The one look of the program: colours, text styles, font families and the
// toolkit's style values.
#pragma once

#include <imgui.h>

#include <cstdint>

namespace brinvel {

// Colours as ImGui packs them, from sRGB hex and an optional alpha.
constexpr ImU32 rgb(uint32_t hex, uint8_t alfa = 255) {
    return IM_COL32((hex >> 16) & 0xff, (hex >> 8) & 0xff, hex & 0xff, alfa);
}

namespace color {
inline constexpr ImU32 TEXTO = rgb(0x0a0d0b);
inline constexpr ImU32 BORDE = rgb(0xd5dad7);
inline constexpr ImU32 VERDE = rgb(0x16a34a);
inline constexpr ImU32 FONDO_HOVER = rgb(0xeef6f0);
inline constexpr ImU32 BLANCO = rgb(0xffffff);
inline constexpr ImU32 SELECCION = rgb(0xd3f9de);
inline constexpr ImU32 TRAZO_SELECCION = rgb(0x0b5d29);
inline constexpr ImU32 PANEL = rgb(0xf2f3f2);
inline constexpr ImU32 FONDO_TENUE = rgb(0xfafbfa);
inline constexpr ImU32 GRIS = rgb(0x5c6660);
inline constexpr ImU32 ROJO = rgb(0xb91c1c);
inline constexpr ImU32 AMBAR = rgb(0xa16207);
inline constexpr ImU32 AMBAR_CLARO = rgb(0xfef3c7);
inline constexpr ImU32 FONDO_REMOTO = rgb(0x030604);
inline constexpr ImU32 VERDE_CLARO = rgb(0x4ade80);
inline constexpr ImU32 AMARILLO = rgb(0xfbbf24);
inline constexpr ImU32 SOMBRA_VENTANA = rgb(0x000000, 35);
inline constexpr ImU32 BLANCO_60 = rgb(0xffffff, 153);
inline constexpr ImU32 BLANCO_7 = rgb(0xffffff, 18);
}  // namespace color

enum class Familia { Proporcional, Monoespaciada, Negrita, Iconos };

struct EstiloTexto {
    float tamano;
    Familia familia;
};

namespace estilo {
inline constexpr EstiloTexto PEQUENO{11.5f, Familia::Proporcional};
inline constexpr EstiloTexto CUERPO{13.5f, Familia::Proporcional};
inline constexpr EstiloTexto BOTON{13.5f, Familia::Proporcional};
inline constexpr EstiloTexto MONO{13.5f, Familia::Monoespaciada};
inline constexpr EstiloTexto TITULO{15.0f, Familia::Negrita};
}  // namespace estilo

// Icons: code points of the embedded icon font (family `iconos`).
namespace icono {
inline constexpr char32_t NUEVA_CLAVE = 0xE036;
inline constexpr char32_t FLECHA = 0xE042;
inline constexpr char32_t CHAT = 0xE16E;
inline constexpr char32_t LISTO = 0xE182;
inline constexpr char32_t COPIAR = 0xE196;
inline constexpr char32_t CARPETA = 0xE256;
inline constexpr char32_t AJUSTES = 0xE270;
inline constexpr char32_t MICROFONO = 0xE326;
inline constexpr char32_t MICROFONO_CERRADO = 0xE328;
inline constexpr char32_t ENVIAR = 0xE396;
inline constexpr char32_t AYUDA = 0xE3E8;
inline constexpr char32_t CERRAR = 0xE4F6;
inline constexpr char32_t ESCOBA = 0xEC54;
}  // namespace icono

// Theme values on one of the toolkit's style sets: text colour, widget
// colours by state, radii, spacing and padding.
void estilos_texto(ImGuiStyle& estilo);

}  // namespace brinvel
