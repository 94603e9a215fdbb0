#include "ui/modo_ventana.hpp"

#include <algorithm>
#include <cmath>

namespace brinvel {

bool paso_minimizar(ModoVentana& m, ComandosVentana& v) {
    if (m.cuenta_minimizar == 0) return false;
    --m.cuenta_minimizar;
    v.minimizar(true);
    return true;
}

CambiosModo aplicar_modos(ModoVentana& m, bool conectada, bool sesion_ayudada, ComandosVentana& v) {
    CambiosModo c;
    if (conectada && !m.tecnico) {
        m.tecnico = true;
        c.entro_tecnico = true;
        v.redimensionable(true);
        v.botones(true, true, true);
        v.tamano_minimo(ImVec2(800.0f, 500.0f));
        v.maximizar(true);
    } else if (!conectada && m.tecnico) {
        m.tecnico = false;
        c.salio_tecnico = true;
        v.pantalla_completa(false);
        v.maximizar(false);
        v.tamano_minimo(ImVec2(0.0f, 0.0f));
        v.tamano_interior(TAMANO_INICIO);
        v.redimensionable(false);
        v.botones(true, true, false);
        m.cuenta_restaurar = CUADROS_RESTAURAR;
    }

    // The system may take several frames to leave full screen and maximised:
    // the restore is repeated until the countdown ends.
    if (!m.tecnico && m.cuenta_restaurar > 0) {
        --m.cuenta_restaurar;
        EstadoVentana e = v.estado();
        if (e.pantalla_completa) {
            v.pantalla_completa(false);
        } else if (e.maximizada) {
            v.maximizar(false);
        } else if (m.cuenta_restaurar % 15 == 0) {
            v.redimensionable(false);
        }
        c.repintar = true;
    }

    if (!m.tecnico && sesion_ayudada) {
        if (m.posicion_guardada.tipo == PosicionGuardada::Tipo::Nada) {
            EstadoVentana e = v.estado();
            if (e.posicion_exterior) {
                m.posicion_guardada = {PosicionGuardada::Tipo::ConPosicion, *e.posicion_exterior};
            } else {
                m.posicion_guardada = {PosicionGuardada::Tipo::SinPosicion, ImVec2(0, 0)};
            }
            // A session never runs unseen, also when it needed no request.
            v.minimizar(false);
            v.enfocar();
            v.tamano_interior(TAMANO_COMPACTO);
            v.nivel(NivelVentana::SiempreEncima);
            if (e.tamano_monitor) {
                v.posicion_exterior(ImVec2(std::max(e.tamano_monitor->x - TAMANO_COMPACTO.x - 24.0f, 0.0f),
                                           std::max(e.tamano_monitor->y - TAMANO_COMPACTO.y - 80.0f, 0.0f)));
            }
        }
    } else if (m.posicion_guardada.tipo != PosicionGuardada::Tipo::Nada) {
        PosicionGuardada antes = m.posicion_guardada;
        m.posicion_guardada = {};
        v.nivel(NivelVentana::Normal);
        v.tamano_interior(TAMANO_INICIO);
        if (antes.tipo == PosicionGuardada::Tipo::ConPosicion) v.posicion_exterior(antes.posicion);
    }
    return c;
}

void pedir_atencion_una_vez(ModoVentana& m, ComandosVentana& v) {
    if (m.atencion_pedida) return;
    m.atencion_pedida = true;
    v.minimizar(false);
    v.enfocar();
    v.pedir_atencion();
}

std::optional<float> alto_para_inicio(float alto_contenido, float alto_visible, float alto_ventana,
                                      std::optional<ImVec2> monitor) {
    float necesario = alto_contenido + (alto_ventana - alto_visible);
    float tope = monitor ? std::max(monitor->y - 80.0f, 360.0f) : 900.0f;
    float deseado = std::ceil(std::min(std::max(necesario, 360.0f), tope));
    if (std::fabs(deseado - alto_ventana) > 1.0f) return deseado;
    return std::nullopt;
}

}  // namespace brinvel
