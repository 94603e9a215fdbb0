#include "ui/ayuda.hpp"

#include "piezas/dibujo.hpp"
#include "piezas/tema.hpp"
#include "plataforma/procesos.hpp"
#include "ui/inicio.hpp"
#include "ventana/ventana.hpp"

#include <algorithm>
#include <cmath>

namespace brinvel {

namespace {

constexpr EstiloTexto ESTILO_ENLACE{12.5f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_SECCION{15.0f, Familia::Negrita};
constexpr EstiloTexto ESTILO_NOMBRE{13.5f, Familia::Negrita};
constexpr float LADO_LOGO = 40.0f;
constexpr const char* NOMBRE_Y_VERSION = "Brinvel 1.0.3";
constexpr const char* RAZON_SOCIAL = "DALVARO S.A. de C.V.";

// Scheme and host of the web address, without a trailing slash.
std::string origen_web() {
    std::string_view u = direccion_web();
    size_t inicio = u.find("://");
    inicio = inicio == std::string_view::npos ? 0 : inicio + 3;
    size_t barra = u.find('/', inicio);
    return std::string(u.substr(0, barra));
}

void centrado(float ancho_item, float disponible) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + sangria_centrada(disponible, ancho_item));
}

void enlaces_legales(float disponible) {
    EnlaceLegal enlaces[3] = {enlace_legal(0), enlace_legal(1), enlace_legal(2)};
    float total = 2.0f * ImGui::GetStyle().ItemSpacing.x;
    for (const auto& e : enlaces) total += medir_texto(e.texto, ESTILO_ENLACE).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + sangria_centrada(disponible, total));
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        ImVec2 tam = medir_texto(enlaces[i].texto, ESTILO_ENLACE);
        ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::PushID(i);
        bool clic = ImGui::InvisibleButton("##enlace", tam);
        ImGui::PopID();
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        pintar_texto(ImGui::GetWindowDrawList(), p, enlaces[i].texto, ESTILO_ENLACE, color::VERDE);
        if (clic) abrir_con_sistema(enlaces[i].direccion);
    }
}

void pie_legal(const Textura* logo, float disponible) {
    EspaciadoTemporal espaciado(ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
    if (logo) {
        centrado(LADO_LOGO, disponible);
        ImGui::Image(logo->id(), ImVec2(LADO_LOGO, LADO_LOGO));
    }
    centrado(medir_texto(NOMBRE_Y_VERSION, ESTILO_NOMBRE).x, disponible);
    texto(NOMBRE_Y_VERSION, ESTILO_NOMBRE, color::TEXTO);
    centrado(medir_texto(RAZON_SOCIAL, ESTILO_ENLACE).x, disponible);
    texto(RAZON_SOCIAL, ESTILO_ENLACE, color::GRIS);
    enlaces_legales(disponible);
}

}  // namespace

EnlaceLegal enlace_legal(int cual) {
    switch (cual) {
        case 0:
            return {std::string(texto_direccion_web()), std::string(direccion_web())};
        case 1:
            return {"Términos", origen_web() + "/terminos.html"};
        default:
            return {"Privacidad", origen_web() + "/privacidad.html"};
    }
}

float sangria_centrada(float disponible, float total) {
    return std::round(std::max(0.0f, (disponible - total) / 2.0f) * 32.0f) / 32.0f;
}

void contenido_ayuda(float ancho, const Textura* logo) {
    float w = ancho - 12.0f;
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(w, 0.0f));
    for (const auto& s : SECCIONES_AYUDA) {
        espacio_vertical(4.0f);
        texto(s.titulo, ESTILO_SECCION, color::TEXTO);
        texto_envuelto(s.cuerpo, estilo::CUERPO, color::GRIS, w);
    }
    espacio_vertical(10.0f);
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(w, 1.0f));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, p.y + 0.5f), ImVec2(p.x + w, p.y + 0.5f), color::BORDE, 1.0f);
    espacio_vertical(6.0f);
    pie_legal(logo, w);
    ImGui::EndGroup();
}

}  // namespace brinvel
