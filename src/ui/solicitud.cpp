#include "ui/solicitud.hpp"

#include "piezas/dibujo.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace brinvel {

namespace {

// The 18-point box of a choice, on or off; `tenue` draws "on" at half opacity.
void pintar_casilla(ImDrawList* dl, ImVec2 centro, bool marcada, bool tenue) {
    ImVec2 a(centro.x - 9.0f, centro.y - 9.0f), b(centro.x + 9.0f, centro.y + 9.0f);
    if (marcada) {
        dl->AddRectFilled(a, b, tenue ? rgb(0x16a34a, 128) : color::VERDE, 3.0f);
        std::string g = utf8(icono::LISTO);
        EstiloTexto e{13.0f, Familia::Iconos};
        ImVec2 t = medir_texto(g, e);
        pintar_texto(dl, ImVec2(std::floor(centro.x - t.x * 0.5f + 0.5f), std::floor(centro.y - t.y * 0.5f + 0.5f)), g,
                     e, color::BLANCO);
    } else {
        dl->AddRect(ImVec2(a.x + 0.75f, a.y + 0.75f), ImVec2(b.x - 0.75f, b.y - 0.75f), color::GRIS, 3.0f, 0, 1.5f);
    }
}

// One permission cell; `valor` null for the fixed "Ver la pantalla".
void celda_permiso(const char* etiqueta, bool* valor, float ancho) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImVec2 tam(ancho, 40.0f);
    ImGui::PushID(etiqueta);
    bool pulsado = ImGui::InvisibleButton("##celda", tam);
    bool encima = ImGui::IsItemHovered();
    ImGui::PopID();
    bool cambia = valor != nullptr;
    if (cambia && pulsado) *valor = !*valor;
    bool on = cambia ? *valor : true;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 fin(pos.x + tam.x, pos.y + tam.y);
    dl->AddRectFilled(pos, fin, cambia && on ? rgb(0xf0fdf4) : color::BLANCO, 4.0f);
    dl->AddRect(ImVec2(pos.x + 0.5f, pos.y + 0.5f), ImVec2(fin.x - 0.5f, fin.y - 0.5f), color::BORDE, 4.0f, 0, 1.0f);
    pintar_casilla(dl, ImVec2(pos.x + 20.0f, pos.y + 20.0f), on, !cambia);
    const EstiloTexto e{13.5f, Familia::Proporcional};
    ImVec2 t = medir_texto(etiqueta, e);
    pintar_texto(dl, ImVec2(pos.x + 40.0f, std::floor(pos.y + centrar(40.0f, t.y))), etiqueta, e, color::TEXTO);
    if (cambia && encima) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

void fila_recordar(bool& recordar) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImVec2 tam(ImGui::GetContentRegionAvail().x, 34.0f);
    if (ImGui::InvisibleButton("##recordar", tam)) recordar = !recordar;
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    pintar_casilla(dl, ImVec2(pos.x + 10.0f, pos.y + 17.0f), recordar, false);
    const EstiloTexto e{13.5f, Familia::Negrita};
    const char* s = "Recordar acceso de este técnico";
    ImVec2 t = medir_texto(s, e);
    pintar_texto(dl, ImVec2(pos.x + 30.0f, std::floor(pos.y + centrar(34.0f, t.y))), s, e, color::TEXTO);
}

bool boton_rechazar(float ancho) {
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImVec2 tam(std::max(ancho, 1.0f), 52.0f);
    bool pulsado = ImGui::InvisibleButton("Rechazar", tam);
    bool encima = ImGui::IsItemHovered();
    pos = ImVec2(std::floor(pos.x), std::floor(pos.y));  // a crisp outline
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 fin(pos.x + tam.x, pos.y + tam.y);
    dl->AddRectFilled(pos, fin, encima ? color::FONDO_HOVER : color::BLANCO, 4.0f);
    dl->AddRect(pos, fin, color::TEXTO, 4.0f, 0, 1.0f);  // the toolkit centres it on the edge pixels
    const EstiloTexto e{16.0f, Familia::Proporcional};
    ImVec2 t = medir_texto("Rechazar", e);
    pintar_texto(dl, ImVec2(std::floor(pos.x + centrar(tam.x, t.x)), std::floor(pos.y + centrar(tam.y, t.y))),
                 "Rechazar", e, color::TEXTO);
    return pulsado;
}

}  // namespace

int64_t segundos_para_rechazo(Instante creada, Instante ahora) {
    auto pasados = ahora > creada ? std::chrono::duration_cast<std::chrono::seconds>(ahora - creada).count() : 0;
    return std::max<int64_t>(SEGUNDOS_SOLICITUD - pasados, 0);
}

DecisionSolicitud contenido_solicitud(float alto_maximo, const SolicitudVisible& s, CasillasSolicitud& c,
                                      Instante ahora) {
    DecisionSolicitud d;
    EspaciadoTemporal espaciado(ImVec2(4.0f, 4.0f));
    ImGui::Dummy(ImVec2(ANCHO_SOLICITUD, 0.0f));
    texto("Solicitud de conexión", EstiloTexto{13.0f, Familia::Proporcional}, color::VERDE);
    texto(s.tecnico, EstiloTexto{24.0f, Familia::Negrita}, color::TEXTO, -0.5f);
    texto_envuelto("quiere conectarse a este equipo · desde el equipo " + s.codigo,
                   EstiloTexto{13.0f, Familia::Proporcional}, color::GRIS, ANCHO_SOLICITUD);
    espacio_vertical(8.0f);

    // The permission area scrolls on short windows; its natural height is
    // remembered from the frame before.
    ImGuiStorage* memoria = ImGui::GetStateStorage();
    ImGuiID clave = ImGui::GetID("alto-permisos");
    float natural = memoria->GetFloat(clave, 220.0f);
    float alto = std::min(natural, std::max(alto_maximo - 230.0f, 90.0f));
    ImGui::BeginChild("##permisos", ImVec2(ANCHO_SOLICITUD, alto), false, ImGuiWindowFlags_NoBackground);
    {
        EspaciadoTemporal interior(ImVec2(12.0f, 4.0f));
        float y0 = ImGui::GetCursorPosY();
        etiqueta_gris("Permitir que pueda", false);
        float ancho = (ImGui::GetContentRegionAvail().x - 12.0f) / 2.0f;
        celda_permiso("Ver la pantalla", nullptr, ancho);
        ImGui::SameLine(0.0f, 12.0f);
        celda_permiso("Usar el ratón y el teclado", &c.control, ancho);
        celda_permiso("Enviar y recibir archivos", &c.archivos, ancho);
        ImGui::SameLine(0.0f, 12.0f);
        celda_permiso("Copiar y pegar", &c.portapapeles, ancho);
        if (c.control) {
            texto_envuelto("Con el control también podrá usar la terminal; verá aquí cada comando que se ejecute.",
                           EstiloTexto{12.0f, Familia::Proporcional}, color::GRIS, ImGui::GetContentRegionAvail().x);
        }
        espacio_vertical(2.0f);
        fila_recordar(c.recordar);
        texto_envuelto("Entrará sin clave ni aprobación, con estos permisos. Se quita en Ajustes.",
                       EstiloTexto{12.0f, Familia::Proporcional}, color::GRIS, ImGui::GetContentRegionAvail().x);
        float medido = ImGui::GetCursorPosY() - y0;
        if (std::fabs(medido - natural) > 0.5f) {
            memoria->SetFloat(clave, medido);
        }
    }
    ImGui::EndChild();
    espacio_vertical(6.0f);
    texto("Si no responde, se rechaza sola en " + std::to_string(segundos_para_rechazo(s.creada, ahora)) + " s.",
          EstiloTexto{12.0f, Familia::Proporcional}, color::GRIS);
    espacio_vertical(4.0f);
    if (boton_principal("Aceptar", 250.0f).pulsado) {
        d.tipo = DecisionSolicitud::Tipo::Aceptada;
        d.permisos = Permisos{c.control, c.archivos, c.portapapeles};
    }
    ImGui::SameLine(0.0f, 4.0f);
    if (boton_rechazar(ImGui::GetContentRegionAvail().x)) d = DecisionSolicitud{DecisionSolicitud::Tipo::Rechazada, {}};
    return d;
}

}  // namespace brinvel
