#include "ui/barra_nombre.hpp"

#include "base/texto.hpp"
#include "estado/aviso_guardado.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace brinvel {

std::string nombre_visible(const std::vector<Conexion>& historial, const std::string& id, const std::string& nombre) {
    if (const Conexion* c = buscar_conexion(historial, id)) {
        std::string alias(recortar(c->alias));
        return alias.empty() ? c->equipo : alias;
    }
    return nombre;
}

void guardar_nombre(const EntornoUi& entorno, MemoriaHistorial& historial) {
    if (!historial.renombrando) return;
    auto [id, texto_nombre] = std::move(*historial.renombrando);
    historial.renombrando.reset();
    avisar_si_no_se_guardo(entorno.compartido, nombrar_conexion(*entorno.ajustes, id, texto_nombre));
}

void barra_nombre(const EntornoUi& entorno, MemoriaHistorial& historial, const std::string& nombre,
                  const std::string& motivo_relevo, bool control, Instante inicio, const std::string& ruta) {
    const EstiloTexto negrita{estilo::CUERPO.tamano, Familia::Negrita};
    const EstiloTexto chico{12.0f, Familia::Proporcional};
    // Every item of the row is centred on the height of a framed button.
    const float y_fila = ImGui::GetCursorPosY();
    const float y_nombre = y_fila + centrar(ImGui::GetFrameHeight(), medir_texto("S", negrita).y);
    if (!historial.id_sesion) {
        ImGui::SetCursorPosY(y_nombre);
        texto(nombre, negrita, color::TEXTO);
    } else if (!historial.renombrando || historial.renombrando->first != *historial.id_sesion) {
        std::string visible = nombre_visible(entorno.ajustes->historial, *historial.id_sesion, nombre);
        ImVec2 t = medir_texto(visible, negrita);
        ImGui::SetCursorPosY(y_nombre);
        ImVec2 pos = ImGui::GetCursorScreenPos();
        bool clic = ImGui::InvisibleButton("##nombre", t);
        pintar_texto(ImGui::GetWindowDrawList(), pos, visible, negrita, color::TEXTO);
        ayuda_al_pasar("Pulse para ponerle nombre a esta conexión");
        ImGui::SameLine();
        ImGui::SetCursorPosY(y_fila);
        ImGui::PushFont(fuente_de(chico));
        ImGui::PushStyleColor(ImGuiCol_Text, color::GRIS);
        clic |= ImGui::Button("Nombrar");
        ImGui::PopStyleColor();
        ImGui::PopFont();
        if (clic) {
            const Conexion* c = buscar_conexion(entorno.ajustes->historial, *historial.id_sesion);
            historial.renombrando = std::make_pair(*historial.id_sesion, c ? c->alias : std::string());
        }
    } else {
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.0f, 4.0f));
        ImGui::SetNextItemWidth(200.0f);
        ImGui::InputTextWithHint("##alias", nombre.c_str(), &historial.renombrando->second);
        ImGui::PopStyleVar();
        bool perdio = ImGui::IsItemDeactivated();
        // The field keeps the focus while editing; it takes it on the next frame.
        retener_foco();
        bool enter = perdio && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
        bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
        ImGui::SameLine();
        if (enter) {
            guardar_nombre(entorno, historial);
        } else if (ImGui::Button("Guardar")) {
            guardar_nombre(entorno, historial);
        } else if (escape) {
            historial.renombrando.reset();
        }
    }
    ImGui::SameLine();
    const float y = y_fila;
    ImGui::SetCursorPosY(y + centrar(ImGui::GetFrameHeight(), 10.0f));
    punto_estado(motivo_relevo.empty() ? color::VERDE : color::AMBAR);
    ImGui::SameLine();
    ImGui::SetCursorPosY(y + centrar(ImGui::GetFrameHeight(), medir_texto("S", chico).y));
    if (!control) {
        texto("Sólo ver", chico, color::AMBAR);
        ayuda_al_pasar("La persona del equipo no autorizó el control");
        ImGui::SameLine();
        ImGui::SetCursorPosY(y + centrar(ImGui::GetFrameHeight(), medir_texto("S", chico).y));
    }
    auto ahora = std::chrono::steady_clock::now();
    uint64_t segundos =
        ahora > inicio ? static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(ahora - inicio).count())
                       : 0;
    bool recordado = con_estado(entorno.compartido, [](Estado& e) {
        return e.sesiones.sesion_saliente && e.sesiones.sesion_saliente->recordado;
    });
    std::string estado = ruta + " · " + duracion_hms(segundos) + (recordado ? " · acceso recordado" : "");
    float resto = std::max(ImGui::GetContentRegionAvail().x, 0.0f);
    texto(cortar_a_ancho(estado, chico, resto), chico, color::GRIS);
    ayuda_al_pasar(estado);
}

}  // namespace brinvel
