#include "ui/ventanas.hpp"

#include "estado/ajustes.hpp"
#include "estado/aviso_guardado.hpp"
#include "piezas/ventana_enmarcada.hpp"
#include "ui/ajustes_ventana.hpp"
#include "ui/ayuda.hpp"

namespace brinvel {

void cerrar_ajustes(const EntornoUi& entorno, bool& abierta) {
    avisar_si_no_se_guardo(entorno.compartido, guardar_ajustes(*entorno.ajustes));
    abierta = false;
}

void ventanas_modales(const EntornoUi& entorno, VentanasAbiertas& ventanas, MemoriaHistorial& historial,
                      bool hay_solicitud, const Prellenar& prellenar, const std::function<void()>& seccion_asistente) {
    if (ventanas.ajustes) {
        PeticionesAjustes p;
        bool cerrar = ventana_enmarcada("ajustes", ANCHO_AJUSTES, "Ajustes", "Su nombre",
                                        [&](float ancho) { p = contenido_ajustes(ancho, entorno, seccion_asistente); });
        aplicar_peticiones_ajustes(entorno, p);
        if (cerrar) cerrar_ajustes(entorno, ventanas.ajustes);
    }
    if (ventanas.ayuda) {
        if (ventana_enmarcada("ayuda", ANCHO_AYUDA, "Ayuda", "Cómo funciona",
                              [&](float ancho) { contenido_ayuda(ancho, entorno.logo.get()); }))
            ventanas.ayuda = false;
    }
    if (ventanas.historial) {
        PeticionesHistorial p;
        CierreHistorial cierre;
        cierre.pedido = ventana_enmarcada(
            "historial", ANCHO_HISTORIAL, "Recientes", "Historial de conexiones",
            [&](float ancho) { p = contenido_historial(ancho, entorno.ajustes->historial, historial); });
        cierre.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        cierre.modal_encima = historial.nombrar.has_value() || hay_solicitud;
        aplicar_peticiones_historial(entorno, historial, ventanas.historial, p, cierre, prellenar);
    }
    ventana_nombrar(entorno, historial);
}

}  // namespace brinvel
