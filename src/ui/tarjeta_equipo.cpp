#include "ui/tarjeta_equipo.hpp"

#include "directorio/codigos.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace brinvel {

FilaDirectorio fila_directorio(EnDirectorio en_directorio) {
    switch (en_directorio) {
        case EnDirectorio::Activando:
            return {"activando…", color::BLANCO_60, "Anotándolo en el directorio de Brinvel."};
        case EnDirectorio::NoDisponible:
            return {"no disponible ahora", color::AMARILLO,
                    "No se pudo anotar en el directorio de Brinvel (sin internet o fuera de servicio). Mientras "
                    "tanto use la dirección completa, que funciona siempre."};
        default:
            return {"activo", color::VERDE_CLARO,
                    "El directorio de Brinvel ya lo tiene: la otra persona puede escribirlo para encontrar este "
                    "equipo."};
    }
}

uint64_t minutos_clave(std::chrono::nanoseconds restante) {
    auto s = std::chrono::duration_cast<std::chrono::seconds>(restante).count();
    if (s <= 0) return 1;
    uint64_t m = (static_cast<uint64_t>(s) + 59) / 60;
    return m == 0 ? 1 : m;
}

bool recien_copiado(const std::optional<Copiado>& copiado, std::string_view marca, Instante ahora) {
    return copiado && copiado->marca == marca && ahora - copiado->instante < std::chrono::milliseconds(1500);
}

namespace {

// A row: a large text, then an icon button of the dark style.
bool fila_con_boton(const std::string& grande, EstiloTexto e, ImU32 color_texto, float espaciado, char32_t glifo,
                    ImU32 color_icono, std::string_view ayuda) {
    ImVec2 o = ImGui::GetCursorScreenPos();
    ImVec2 t = medir_texto(grande, e, espaciado);
    const float boton = 38.0f;
    float fila = std::max(t.y, boton);
    ImGui::SetCursorScreenPos(ImVec2(o.x, std::floor(o.y + centrar(fila, t.y))));
    texto(grande, e, color_texto, espaciado);
    float x = o.x + t.x + ImGui::GetStyle().ItemSpacing.x + 10.0f;
    ImGui::SetCursorScreenPos(ImVec2(x, std::floor(o.y + centrar(fila, boton))));
    bool pulsado = boton_icono(glifo, color_icono, ayuda, true);
    // The row ends below its taller item.
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(ImVec2(x + boton - o.x, fila));
    return pulsado;
}

void estado_directorio(EnDirectorio en_directorio) {
    FilaDirectorio f = fila_directorio(en_directorio);
    const EstiloTexto e{13.0f, Familia::Proporcional};
    const char* etiqueta = "Código · para dictar por teléfono";
    ImVec2 o = ImGui::GetCursorScreenPos();
    float espacio = ImGui::GetStyle().ItemSpacing.x;
    ImVec2 te = medir_texto(etiqueta, e);
    float fila = std::max(te.y, 10.0f);
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + centrar(fila, te.y)));
    etiqueta_gris(etiqueta, true);
    float x = o.x + te.x + espacio;
    ImGui::SetCursorScreenPos(ImVec2(x, o.y + centrar(fila, 10.0f)));
    punto_estado(f.color);
    x += 10.0f + espacio;
    ImGui::SetCursorScreenPos(ImVec2(x, o.y + centrar(fila, te.y)));
    texto(f.palabra, e, f.color);
    ayuda_al_pasar(f.ayuda);
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(ImVec2(x + medir_texto(f.palabra, e).x - o.x, fila));
}

// The button that copies the full address.
bool boton_copiar_direccion(const std::string& direccion, bool copiada) {
    std::string etiqueta =
        utf8(copiada ? icono::LISTO : icono::COPIAR) + "  " + (copiada ? "Copiada" : "Copiar dirección");
    const EstiloTexto e = estilo::BOTON;
    ImVec2 t = medir_texto(etiqueta, e);
    ImVec2 relleno = ImGui::GetStyle().FramePadding;
    ImVec2 tamano(t.x + relleno.x * 2, std::max(32.0f, t.y + relleno.y * 2));
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool pulsado = ImGui::InvisibleButton("copiar-direccion", tamano);
    bool encima = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(pos, ImVec2(pos.x + tamano.x, pos.y + tamano.y), encima ? rgb(0xffffff, 34) : color::BLANCO_7,
                      4.0f);
    pintar_texto(dl, ImVec2(std::floor(pos.x + relleno.x), std::floor(pos.y + centrar(tamano.y, t.y))), etiqueta, e,
                 color::BLANCO);
    ayuda_al_pasar(direccion);
    return pulsado;
}

}  // namespace

AccionTarjetaEquipo tarjeta_este_equipo(const DescriptorTarjeta& d, const DatosTarjetaEquipo& datos,
                                        std::optional<Copiado>& copiado, ContextoUi& ui) {
    AccionTarjetaEquipo accion;
    Instante ahora = std::chrono::steady_clock::now();
    encabezado_tarjeta(d);
    estado_directorio(datos.en_directorio);

    if (!datos.codigo) {
        ruedita(color::VERDE_CLARO, ui);
    } else {
        std::string g = agrupar_codigo(*datos.codigo);
        bool copiado_codigo = recien_copiado(copiado, "codigo", ahora);
        ImU32 c = datos.en_directorio == EnDirectorio::NoDisponible ? color::BLANCO_60 : color::BLANCO;
        if (fila_con_boton(g, EstiloTexto{34.0f, Familia::Negrita}, c, -0.5f,
                           copiado_codigo ? icono::LISTO : icono::COPIAR,
                           copiado_codigo ? color::VERDE_CLARO : color::BLANCO, "Copiar código")) {
            ImGui::SetClipboardText(g.c_str());
            copiado = Copiado{"codigo", ahora};
        }
    }

    etiqueta_gris("Clave · cambia en " + std::to_string(minutos_clave(datos.restante)) + " min", true);
    if (fila_con_boton(datos.clave, EstiloTexto{34.0f, Familia::Negrita}, color::VERDE_CLARO, 1.5f, icono::NUEVA_CLAVE,
                       color::BLANCO, "Generar otra clave")) {
        accion.nueva_clave = true;
    }

    espacio_vertical(2.0f);
    etiqueta_gris("Dirección completa · funciona siempre", true);
    if (datos.direccion) {
        if (boton_copiar_direccion(*datos.direccion, recien_copiado(copiado, "id", ahora))) {
            ImGui::SetClipboardText(datos.direccion->c_str());
            copiado = Copiado{"id", ahora};
        }
        float ancho = ImGui::GetContentRegionAvail().x;
        if (ImGui::GetCurrentWindow()->DC.TextWrapPos > 0)
            ancho = ImGui::GetCurrentWindow()->DC.TextWrapPos - ImGui::GetCursorPosX();
        texto_envuelto("Para enviarla por mensaje. Sirve aunque el código no esté disponible.",
                       EstiloTexto{12.5f, Familia::Proporcional}, color::BLANCO_60, ancho * 0.62f);
    }
    return accion;
}

}  // namespace brinvel
