#include "ui/barra_equipo.hpp"

#include "asincronia/runtime.hpp"
#include "directorio/codigos.hpp"
#include "nodo/nodo.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/widgets.hpp"

#include <algorithm>
#include <cmath>

namespace brinvel {

namespace {

struct CopiaEquipo {
    std::string nombre;
    Instante inicio;
    std::optional<std::string> llave_recordada;  // the technician's key when remembered
};

std::optional<CopiaEquipo> copiar(const EntornoUi& entorno,
                                  const std::optional<std::pair<std::string, Instante>>& sesion_demo) {
    auto c = con_estado(entorno.compartido, [](Estado& e) -> std::optional<CopiaEquipo> {
        if (!e.sesiones.sesion_entrante) return std::nullopt;
        CopiaEquipo r{e.sesiones.sesion_entrante->nombre, e.sesiones.sesion_entrante->inicio, std::nullopt};
        if (e.sesiones.sesion_entrante->conexion) {
            std::string llave = direccion_de_llave(e.sesiones.sesion_entrante->conexion->llave_remota().bytes);
            if (std::any_of(e.accesos.begin(), e.accesos.end(), [&](const Acceso& a) { return a.llave == llave; })) {
                r.llave_recordada = llave;
            }
        }
        return r;
    });
    if (c) return c;
    if (sesion_demo) return CopiaEquipo{sesion_demo->first, sesion_demo->second, std::nullopt};
    return std::nullopt;
}

bool boton_rojo(const char* s, ImVec2 tam, EstiloTexto e) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool pulsado = ImGui::InvisibleButton(s, tam);
    bool encima = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos, ImVec2(pos.x + tam.x, pos.y + tam.y), encima ? rgb(0x991b1b) : color::ROJO, 4.0f);
    ImVec2 t = medir_texto(s, e);
    pintar_texto(dl, ImVec2(std::floor(pos.x + centrar(tam.x, t.x)), std::floor(pos.y + centrar(tam.y, t.y))), s, e,
                 color::BLANCO);
    return pulsado;
}

}  // namespace

void quitar_acceso_recordado(const EntornoUi& entorno, const std::string& llave) {
    bool escrito = con_estado(entorno.compartido, [&](Estado& e) { return quitar_acceso(e.accesos, llave); });
    entorno.compartido.pedir_repintado();
    // The removal holds in memory either way; the person is told when it
    // will not survive a restart.
    if (escrito)
        avisar(entorno.compartido, AVISO_ACCESO_QUITADO, true);
    else
        avisar(entorno.compartido, AVISO_ACCESO_NO_GUARDADO, false);
}

void barra_sesion_equipo(const EntornoUi& entorno, MemoriaChat& chat,
                         const std::optional<std::pair<std::string, Instante>>& sesion_demo) {
    auto c = copiar(entorno, sesion_demo);
    if (!c) return;
    EspaciadoTemporal espaciado(ImVec2(8.0f, 4.0f));
    auto ahora = std::chrono::steady_clock::now();
    uint64_t segundos =
        ahora > c->inicio
            ? static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(ahora - c->inicio).count())
            : 0;
    const EstiloTexto linea{12.5f, Familia::Proporcional};
    float y = ImGui::GetCursorPosY();
    if (entorno.logo) {
        ImGui::Image(entorno.logo->id(), ImVec2(22.0f, 22.0f));
        ImGui::SameLine();
    }
    ImGui::SetCursorPosY(y + centrar(22.0f, medir_texto("S", linea).y));
    texto("Sesión en curso · " + duracion_hms(segundos), linea, color::VERDE);
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), y + 22.0f + 4.0f));
    texto(c->nombre, EstiloTexto{18.0f, Familia::Negrita}, color::TEXTO);
    if (c->llave_recordada) {
        texto("Tiene acceso recordado.", linea, color::GRIS);
        ImGui::SameLine();
        ImGui::PushFont(fuente_de(linea));
        ImGui::PushStyleColor(ImGuiCol_Text, color::ROJO);
        bool quitar = ImGui::Button("Quitar acceso recordado");
        ImGui::PopStyleColor();
        ImGui::PopFont();
        ayuda_al_pasar("La próxima vez tendrá que pedir clave y su aprobación.");
        if (quitar) quitar_acceso_recordado(entorno, *c->llave_recordada);
    }
    espacio_vertical(6.0f);
    float alto = std::max(ImGui::GetContentRegionAvail().y - 50.0f, 80.0f);
    ImGui::BeginChild("##chat-equipo", ImVec2(ImGui::GetContentRegionAvail().x, alto), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    lista_chat(chat, entorno.compartido, alto - 46.0f);
    ImGui::EndChild();
    espacio_vertical(6.0f);
    if (boton_rojo("Terminar sesión", ImVec2(ImGui::GetContentRegionAvail().x, 40.0f),
                   EstiloTexto{14.5f, Familia::Proporcional})) {
        con_estado(entorno.compartido, [&](Estado& e) {
            if (!e.sesiones.sesion_entrante) return;
            if (entorno.runtime)
                terminar_sesion(*e.sesiones.sesion_entrante, entorno.runtime->ejecutor());
            else
                terminar_sesion(*e.sesiones.sesion_entrante);
        });
    }
}

}  // namespace brinvel
