// The connection-request dialog's content on the helped computer: who asks,
// what the person allows, whether to remember the technician, the time left
// and the answer.
#pragma once

#include "estado/accesos.hpp"
#include "estado/registros.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

namespace brinvel {

// The dialog's boxes, kept from frame to frame while its request is shown.
struct CasillasSolicitud {
    bool control = true;
    bool archivos = true;
    bool portapapeles = true;
    bool recordar = false;
};

// The person's answer to a connection request, as the dialog hands it back.
struct DecisionSolicitud {
    enum class Tipo { Ninguna, Rechazada, Aceptada };
    Tipo tipo = Tipo::Ninguna;
    Permisos permisos;
};

// The pending request's texts and key, copied out for the frame.
struct SolicitudVisible {
    std::string tecnico;
    std::string codigo;
    Instante creada;
    std::array<uint8_t, 32> llave{};
};

inline constexpr int64_t SEGUNDOS_SOLICITUD = 60;
inline constexpr float ANCHO_SOLICITUD = 470.0f;

// Whole seconds left of the 60, never below 0.
int64_t segundos_para_rechazo(Instante creada, Instante ahora);

// Draws the content, at most `alto_maximo` high; returns the person's decision.
DecisionSolicitud contenido_solicitud(float alto_maximo, const SolicitudVisible& s, CasillasSolicitud& casillas,
                                      Instante ahora);

}  // namespace brinvel
