// The common widgets of every screen. Each draws at the cursor of the
// current window.
#pragma once

#include "estado/contexto_ui.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brinvel {

struct RespuestaBoton {
    bool pulsado = false;
    bool encima = false;
};

struct RespuestaCampo {
    bool cambiado = false;
    bool gano_foco = false;
    bool perdio_foco = false;
    bool enter = false;  // focus lost by pressing Enter
    bool activo = false;
};

// Large dark action button with the arrow square at its right end; grey when
// the surrounding area is disabled (ImGui::BeginDisabled).
RespuestaBoton boton_principal(std::string_view texto, float ancho);

// Small outlined button; filled dark when selected.
RespuestaBoton boton_estilo(std::string_view texto, bool seleccionado);

// Square icon button, light (white, outlined) or dark (faint white, no border).
bool boton_icono(char32_t glifo, ImU32 color, std::string_view ayuda, bool oscuro);

// Small square icon button for list rows.
bool boton_icono_chico(char32_t glifo, std::string_view ayuda);

// Single-line entry field over the available width, edited in place.
RespuestaCampo campo_texto(const char* id, std::string& texto, std::string_view pista);

struct OpcionesEntrada {
    float ancho = 0;  // 0: the available width
    float alto = 38.0f;
    float tamano_texto = 16.0f;
    float margen = 12.0f;  // left and right; the text sits in the middle of the height
    bool oculto = false;   // password style: the typed characters are not shown
};

// Single-line entry on #f2f3f2 with a 1.5-point green outline while it holds
// the keyboard focus and its hint in grey; edited in place.
RespuestaCampo campo_entrada(const char* id, std::string& texto, std::string_view pista, const OpcionesEntrada& o);

// The 38 x 38 green send button with the send icon; a click when enabled.
bool boton_enviar(std::string_view ayuda, bool habilitado = true);

// 10 x 10 area with a status dot.
void punto_estado(ImU32 color);

// Secondary label; white at 60 % on dark backgrounds.
void etiqueta_gris(std::string_view texto, bool fondo_oscuro);

// Message bubble, right-aligned and green when own.
void etiqueta_enmarcada(const std::optional<std::string>& leyenda, bool propio, std::string_view texto);

// "HH:MM:SS", hours with at least two digits.
std::string duracion_hms(uint64_t segundos);

// Close icon at the end of a side panel's title row; a click clears `abierto`.
void boton_cerrar_panel(bool& abierto);

// Shows `ayuda` as hover text of the last item.
void ayuda_al_pasar(std::string_view ayuda);

// The text cursor of the field `id` while it is being edited and the cursor
// shows: 1.5 points wide in the accent green over the toolkit's own 1-point
// line. `origen`: where the field's text starts (frame corner plus padding);
// the field's font must still be the current one.
void cursor_verde(ImGuiID id, ImVec2 origen);

// Gives the keyboard focus back to the last item (a field that keeps it) once
// nothing else is in use: never while another item is active or a mouse
// button is held, or a neighbouring button would lose its click.
void retener_foco();

// A rotating arc standing in for content that has not arrived.
void ruedita(ImU32 color, ContextoUi& ui, float lado = 18.0f);

}  // namespace brinvel
