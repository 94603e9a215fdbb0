#include "ui/historial.hpp"

#include "base/texto.hpp"
#include "directorio/codigos.hpp"
#include "estado/aviso_guardado.hpp"
#include "estado/tiempo.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/paneles.hpp"
#include "piezas/tema.hpp"
#include "piezas/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace brinvel {

namespace {

constexpr EstiloTexto ESTILO_NOTA{12.5f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_NOMBRE{15.0f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_BOTON_FILA{13.0f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_PREGUNTA{14.0f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_BOTON_NOMBRAR{14.5f, Familia::Proporcional};
constexpr float ALTO_FILA = 62.0f;
constexpr float RESERVA_BOTONES_FILA = 150.0f;
constexpr float ANCHO_NOMBRAR = 380.0f;

struct AspectoBoton {
    EstiloTexto estilo;
    ImU32 fondo;
    ImU32 texto;
    ImU32 borde;  // 0: none
    ImVec2 tamano_minimo;
};

bool boton_con_aspecto(const char* etiqueta, const AspectoBoton& a) {
    ImVec2 t = medir_texto(etiqueta, a.estilo);
    ImVec2 relleno = ImGui::GetStyle().FramePadding;
    ImVec2 tam(std::max(a.tamano_minimo.x, t.x + relleno.x * 2), std::max(a.tamano_minimo.y, t.y + relleno.y * 2));
    ImVec2 p = ImGui::GetCursorScreenPos();
    bool clic = ImGui::InvisibleButton(etiqueta, tam);
    bool encima = ImGui::IsItemHovered();
    if (encima) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImU32 fondo = a.fondo == color::BLANCO && encima ? color::FONDO_HOVER : a.fondo;
    dl->AddRectFilled(p, ImVec2(p.x + tam.x, p.y + tam.y), fondo, 6.0f);
    if (a.borde)
        dl->AddRect(ImVec2(p.x + 0.5f, p.y + 0.5f), ImVec2(p.x + tam.x - 0.5f, p.y + tam.y - 0.5f),
                    encima ? color::VERDE : a.borde, 6.0f, 0, 1.0f);
    pintar_texto(dl, ImVec2(std::floor(p.x + centrar(tam.x, t.x)), std::floor(p.y + centrar(tam.y, t.y))), etiqueta,
                 a.estilo, a.texto);
    return clic;
}

float ancho_boton(const char* etiqueta, const AspectoBoton& a) {
    return std::max(a.tamano_minimo.x, medir_texto(etiqueta, a.estilo).x + ImGui::GetStyle().FramePadding.x * 2);
}

const AspectoBoton BOTON_BLANCO{ESTILO_BOTON_FILA, color::BLANCO, color::TEXTO, color::BORDE, ImVec2(0, 30)};
const AspectoBoton BOTON_ROJO{ESTILO_BOTON_FILA, color::ROJO, color::BLANCO, 0, ImVec2(0, 30)};

// The area's text lines, painted over a clickable area.
void fila_historial(const Conexion& c, const std::string& codigo, MemoriaHistorial& m, PeticionesHistorial& p) {
    float disponible = ImGui::GetContentRegionAvail().x;
    float ancho_area = std::max(disponible - RESERVA_BOTONES_FILA, 1.0f);
    ImVec2 o = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##fila", ImVec2(ancho_area, ALTO_FILA))) p.prellenar = std::make_pair(codigo, c.id);
    bool encima = ImGui::IsItemHovered();
    if (encima) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(o, ImVec2(o.x + ancho_area, o.y + ALTO_FILA), true);
    std::string nombre = nombre_mostrado(c);
    pintar_texto(dl, ImVec2(o.x, o.y + 4.0f), nombre, ESTILO_NOMBRE, encima ? color::VERDE : color::TEXTO);
    std::string_view alias = recortar(c.alias);
    std::string segunda = alias.empty() || alias == c.equipo ? codigo : c.equipo + " · " + codigo;
    float alto_nota = medir_texto("Ay", ESTILO_NOTA).y;
    pintar_texto(dl, ImVec2(o.x, o.y + ALTO_FILA * 0.5f + 5.0f - alto_nota * 0.5f), segunda, ESTILO_NOTA, color::GRIS);
    std::string tercera = "Última: " + fecha_legible(c.ultima) + " · " + std::to_string(c.veces) +
                          (c.veces == 1 ? " vez" : " veces") + (c.recordado ? " · acceso recordado" : "");
    pintar_texto(dl, ImVec2(o.x, o.y + ALTO_FILA - 4.0f - alto_nota), tercera, ESTILO_NOTA, color::GRIS);
    dl->PopClipRect();

    // From the right edge: the remove icon, then "Nombrar".
    float derecha = o.x + disponible;
    float x_quitar = derecha - 30.0f;
    ImGui::SetCursorScreenPos(ImVec2(x_quitar, o.y + centrar(ALTO_FILA, 30.0f)));
    if (boton_icono_chico(icono::CERRAR, "Quitar del historial")) {
        m.quitando = c.id;
        m.renombrando.reset();
    }
    float w_nombrar = ancho_boton("Nombrar", BOTON_BLANCO);
    ImGui::SetCursorScreenPos(
        ImVec2(x_quitar - ImGui::GetStyle().ItemSpacing.x - w_nombrar, o.y + centrar(ALTO_FILA, 30.0f)));
    if (boton_con_aspecto("Nombrar", BOTON_BLANCO)) {
        m.renombrando = std::make_pair(c.id, c.alias);
        m.quitando.reset();
    }
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + ALTO_FILA));
    ImGui::Dummy(ImVec2(0, 0));
}

void fila_renombrar(const Conexion& c, MemoriaHistorial& m, PeticionesHistorial& p) {
    auto& [id, texto_edicion] = *m.renombrando;
    float disponible = ImGui::GetContentRegionAvail().x;
    ImVec2 o = ImGui::GetCursorScreenPos();
    bool enter = false;
    {
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(10.0f, 6.0f));
        ImGui::SetNextItemWidth(std::max(disponible - 170.0f, 1.0f));
        ImGui::InputTextWithHint("##renombrar", c.equipo.c_str(), &texto_edicion);
        ImGui::PopStyleVar();
        enter = ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                               ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
        retener_foco();
    }
    float alto = ImGui::GetItemRectSize().y;
    float w_cancelar = ancho_boton("Cancelar", BOTON_BLANCO);
    float w_guardar = ancho_boton("Guardar", BOTON_BLANCO);
    float esp = ImGui::GetStyle().ItemSpacing.x;
    float y = o.y + centrar(alto, 30.0f);
    ImGui::SetCursorScreenPos(ImVec2(o.x + disponible - w_guardar, y));
    bool guardar = boton_con_aspecto("Guardar", BOTON_BLANCO);
    ImGui::SetCursorScreenPos(ImVec2(o.x + disponible - w_guardar - esp - w_cancelar, y));
    bool cancelar = boton_con_aspecto("Cancelar", BOTON_BLANCO);
    if (enter || guardar) p.renombrar = std::make_pair(id, texto_edicion);
    if (cancelar) p.renombrar = std::make_pair(std::string(), std::string());
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + std::max(alto, 30.0f)));
    ImGui::Dummy(ImVec2(0, 0));
}

void fila_confirmar_quitar(const Conexion& c, PeticionesHistorial& p) {
    float disponible = ImGui::GetContentRegionAvail().x;
    ImVec2 o = ImGui::GetCursorScreenPos();
    std::string pregunta = "¿Quitar «" + nombre_mostrado(c) + "» del historial?";
    ImVec2 t = medir_texto(pregunta, ESTILO_PREGUNTA);
    float alto = std::max(30.0f, t.y);
    pintar_texto(ImGui::GetWindowDrawList(), ImVec2(o.x, o.y + centrar(alto, t.y)), pregunta, ESTILO_PREGUNTA,
                 color::TEXTO);
    float w_quitar = ancho_boton("Quitar", BOTON_ROJO);
    float w_no = ancho_boton("No", BOTON_BLANCO);
    float esp = ImGui::GetStyle().ItemSpacing.x;
    ImGui::SetCursorScreenPos(ImVec2(o.x + disponible - w_quitar, o.y + centrar(alto, 30.0f)));
    if (boton_con_aspecto("Quitar", BOTON_ROJO)) p.quitar = c.id;
    ImGui::SetCursorScreenPos(ImVec2(o.x + disponible - w_quitar - esp - w_no, o.y + centrar(alto, 30.0f)));
    if (boton_con_aspecto("No", BOTON_BLANCO)) p.quitar = std::string();
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + alto));
    ImGui::Dummy(ImVec2(0, 0));
}

bool escape_pulsado() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

}  // namespace

std::string nombre_mostrado(const Conexion& c) { return recortar(c.alias).empty() ? c.equipo : c.alias; }

bool coincide_busqueda(const Conexion& c, std::string_view consulta) {
    if (consulta.empty()) return true;
    // Runs every frame over the whole history: one reused buffer, no copies.
    thread_local std::string bajo;
    auto contiene = [&](std::string_view donde) {
        minusculas_en(bajo, donde);
        return bajo.find(consulta) != std::string::npos;
    };
    std::string_view alias = recortar(c.alias);
    if ((!alias.empty() && contiene(c.alias)) || contiene(c.equipo) || contiene(c.codigo)) return true;
    std::erase(bajo, '-');  // bajo holds the lower-cased code
    thread_local std::string consulta_sin;
    consulta_sin.assign(consulta);
    std::erase(consulta_sin, '-');
    return bajo.find(consulta_sin) != std::string::npos;
}

PeticionesHistorial contenido_historial(float ancho, const std::vector<Conexion>& historial, MemoriaHistorial& m) {
    PeticionesHistorial p;
    float w = ancho - 12.0f;
    size_t total = historial.size();
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(w, 0.0f));
    AnchoTemporal limite(w);
    campo_texto("buscar", m.busqueda_historial, "Buscar por nombre o código");
    std::string consulta = minusculas_texto(recortar(m.busqueda_historial));
    std::vector<const Conexion*> coincidencias;
    for (const auto& c : historial)
        if (coincide_busqueda(c, consulta)) coincidencias.push_back(&c);
    std::string cuenta = consulta.empty() ? std::to_string(total) + " equipo(s). Pulse uno para conectarse."
                                          : std::to_string(coincidencias.size()) + " de " + std::to_string(total);
    texto(cuenta, ESTILO_NOTA, color::GRIS);
    for (const Conexion* c : coincidencias) {
        std::string codigo = codigo_de_conexion(*c);
        espacio_vertical(2.0f);
        ImVec2 s = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(w, 1.0f));
        ImGui::GetWindowDrawList()->AddLine(ImVec2(s.x, s.y + 0.5f), ImVec2(s.x + w, s.y + 0.5f), color::BORDE, 1.0f);
        ImGui::PushID(c->id.c_str());
        if (m.renombrando && m.renombrando->first == c->id)
            fila_renombrar(*c, m, p);
        else if (m.quitando && *m.quitando == c->id)
            fila_confirmar_quitar(*c, p);
        else
            fila_historial(*c, codigo, m, p);
        ImGui::PopID();
    }
    if (coincidencias.empty()) {
        espacio_vertical(8.0f);
        texto("Nada coincide con la búsqueda.", estilo::CUERPO, color::GRIS);
    }
    ImGui::EndGroup();
    return p;
}

void abrir_historial(MemoriaHistorial& m, bool& abierta) {
    m.busqueda_historial.clear();
    m.renombrando.reset();
    m.quitando.reset();
    abierta = true;
}

void aplicar_peticiones_historial(const EntornoUi& entorno, MemoriaHistorial& m, bool& abierta,
                                  const PeticionesHistorial& p, const CierreHistorial& cierre,
                                  const Prellenar& prellenar) {
    if (p.renombrar) {
        if (!p.renombrar->first.empty())
            avisar_si_no_se_guardo(entorno.compartido,
                                   nombrar_conexion(*entorno.ajustes, p.renombrar->first, p.renombrar->second));
        m.renombrando.reset();
    }
    if (p.quitar) {
        if (!p.quitar->empty()) {
            std::erase_if(entorno.ajustes->historial, [&](const Conexion& c) { return c.id == *p.quitar; });
            avisar_si_no_se_guardo(entorno.compartido, guardar_ajustes(*entorno.ajustes));
        }
        m.quitando.reset();
    }
    if (p.prellenar) {
        prellenar(p.prellenar->first, p.prellenar->second);
        abierta = false;
        return;
    }
    bool cerrar = cierre.pedido ||
                  // Escape with the search field focused: the toolkit does not
                  // report it as the modal's, so it is caught here, unless it
                  // was meant for a modal drawn on top.
                  (!m.renombrando && !m.quitando && cierre.escape && !cierre.modal_encima);
    if (cerrar) {
        abierta = false;
        m.renombrando.reset();
        m.quitando.reset();
    }
}

ResultadoNombrar resultado_nombrar(const EntradasNombrar& e) {
    ResultadoNombrar r = ResultadoNombrar::Ninguno;
    if (e.enter) r = ResultadoNombrar::Guardar;
    if (e.escape) r = ResultadoNombrar::Omitir;
    if (e.omitir) r = ResultadoNombrar::Omitir;
    if (e.guardar) r = ResultadoNombrar::Guardar;
    return r;
}

void ventana_nombrar(const EntornoUi& entorno, MemoriaHistorial& m) {
    if (!m.nombrar) return;
    auto [id, nombre] = std::move(*m.nombrar);
    m.nombrar.reset();
    const Conexion* c = buscar_conexion(entorno.ajustes->historial, id);
    std::string pista = c ? c->equipo : std::string();
    EntradasNombrar entradas;
    OpcionesDialogo o;
    o.id = "nombrar";
    o.margenes = Margenes{24.0f, 24.0f, 20.0f, 20.0f};
    o.borde = false;
    dialogo_modal(o, [&] {
        EspaciadoTemporal espaciado(ImVec2(ImGui::GetStyle().ItemSpacing.x, 8.0f));
        ImGui::BeginGroup();
        ImGui::Dummy(ImVec2(ANCHO_NOMBRAR, 0.0f));
        AnchoTemporal limite(ANCHO_NOMBRAR);
        texto("Sesión terminada", EstiloTexto{14.0f, Familia::Proporcional}, color::VERDE);
        texto("Nombrar esta conexión", EstiloTexto{22.0f, Familia::Negrita}, color::TEXTO, -0.5f);
        texto_envuelto("Así la encontrará en Recientes la próxima vez.", estilo::CUERPO, color::GRIS, ANCHO_NOMBRAR);
        RespuestaCampo r = campo_texto("nombre", nombre, pista.empty() ? "Nombre" : pista);
        retener_foco();
        entradas.enter = r.enter;
        espacio_vertical(4.0f);
        float ancho = (ANCHO_NOMBRAR - 8.0f) / 2.0f;
        entradas.omitir = boton_con_aspecto(
            "Omitir", AspectoBoton{ESTILO_BOTON_NOMBRAR, color::BLANCO, color::TEXTO, color::BORDE, ImVec2(ancho, 38)});
        ImGui::SameLine(0.0f, 8.0f);
        entradas.guardar = boton_con_aspecto(
            "Guardar", AspectoBoton{ESTILO_BOTON_NOMBRAR, color::TEXTO, color::BLANCO, 0, ImVec2(ancho, 38)});
        ImGui::EndGroup();
    });
    // Escape skips even while the field has the focus; the backdrop does nothing.
    entradas.escape = escape_pulsado();
    switch (resultado_nombrar(entradas)) {
        case ResultadoNombrar::Ninguno:
            m.nombrar = std::make_pair(std::move(id), std::move(nombre));
            break;
        case ResultadoNombrar::Omitir:
            break;
        case ResultadoNombrar::Guardar:
            // The computer's own name is stored as no name.
            avisar_si_no_se_guardo(
                entorno.compartido,
                nombrar_conexion(*entorno.ajustes, id,
                                 recortar(nombre) == pista ? std::string_view() : std::string_view(nombre)));
            break;
    }
}

}  // namespace brinvel
