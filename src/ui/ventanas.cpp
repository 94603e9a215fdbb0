#include "ui/ventanas.hpp"

#include "estado/ajustes.hpp"
#include "estado/aviso_guardado.hpp"
#include "ui/ajustes_ventana.hpp"
#include "ui/app.hpp"
#include "ui/ayuda.hpp"
#include "piezas/ventana_enmarcada.hpp"

namespace brinvel {

void cerrar_ajustes(App& app) {
    avisar_si_no_se_guardo(app.compartido, guardar_ajustes(app.ajustes));
    app.ventanas.ajustes = false;
}

void ventanas_modales(App& app, bool hay_solicitud, const Prellenar& prellenar) {
    if (app.ventanas.ajustes) {
        PeticionesAjustes p;
        bool cerrar = ventana_enmarcada("ajustes", ANCHO_AJUSTES, "Ajustes", "Su nombre",
                                        [&](float ancho) { p = contenido_ajustes(ancho, app); });
        aplicar_peticiones_ajustes(app, p);
        if (cerrar) cerrar_ajustes(app);
    }
    if (app.ventanas.ayuda) {
        if (ventana_enmarcada("ayuda", ANCHO_AYUDA, "Ayuda", "Cómo funciona",
                              [&](float ancho) { contenido_ayuda(ancho, app.logo.get()); }))
            app.ventanas.ayuda = false;
    }
    if (app.ventanas.historial) {
        PeticionesHistorial p;
        CierreHistorial cierre;
        cierre.pedido = ventana_enmarcada("historial", ANCHO_HISTORIAL, "Recientes", "Historial de conexiones",
                                          [&](float ancho) {
                                              p = contenido_historial(ancho, app.ajustes.historial, app.historial);
                                          });
        cierre.escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        cierre.modal_encima = app.historial.nombrar.has_value() || hay_solicitud;
        aplicar_peticiones_historial(app.entorno(), app.historial, app.ventanas.historial, p, cierre, prellenar);
    }
    ventana_nombrar(app.entorno(), app.historial);
}

}  // namespace brinvel
