// The window's modes (home, technician session, restoring, compact helped
// side) and the rules that keep the window's size, level and buttons in step.
#pragma once

#include "ventana/ventana.hpp"

#include <imgui.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace brinvel {

// What the compact mode must undo.
struct PosicionGuardada {
    enum class Tipo { Nada, SinPosicion, ConPosicion };
    Tipo tipo = Tipo::Nada;
    ImVec2 posicion{0, 0};
};

// Which request is on screen: its technician's key and when it was installed.
struct IdentidadSolicitud {
    std::array<uint8_t, 32> llave{};
    std::chrono::steady_clock::time_point creada;
    bool operator==(const IdentidadSolicitud&) const = default;
};

struct ModoVentana {
    bool tecnico = false;
    uint32_t cuenta_restaurar = 0;
    uint32_t cuenta_minimizar = 0;
    bool atencion_pedida = false;
    std::optional<IdentidadSolicitud> solicitud_vista;
    PosicionGuardada posicion_guardada;
};

inline const ImVec2 TAMANO_INICIO{880.0f, 500.0f};
inline const ImVec2 TAMANO_COMPACTO{360.0f, 460.0f};
inline constexpr uint32_t CUADROS_RESTAURAR = 90;
inline constexpr uint32_t CUADROS_MINIMIZADA = 5;

// Keeps the window minimised during the first frames after "--al-iniciar".
// True when it acted (the caller requests a repaint).
bool paso_minimizar(ModoVentana& m, ComandosVentana& v);

struct CambiosModo {
    bool entro_tecnico = false;
    bool salio_tecnico = false;
    bool repintar = false;
};

// One frame of the mode machine. `conectada`: the technician's phase is
// connected; `sesion_ayudada`: this computer serves a session (or the demo one).
CambiosModo aplicar_modos(ModoVentana& m, bool conectada, bool sesion_ayudada, ComandosVentana& v);

// A request for the person: un-minimise, focus and ask for attention once per
// request (also for a session that starts without a request).
void pedir_atencion_una_vez(ModoVentana& m, ComandosVentana& v);

// The home window's height for its page: nothing when the window already has it.
std::optional<float> alto_para_inicio(float alto_contenido, float alto_visible, float alto_ventana,
                                      std::optional<ImVec2> monitor);

}  // namespace brinvel
