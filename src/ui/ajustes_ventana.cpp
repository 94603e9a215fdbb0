#include "ui/ajustes_ventana.hpp"

#include "base/modo_captura_ventana.hpp"
#include "directorio/codigos.hpp"
#include "estado/ajustes.hpp"
#include "estado/aviso_guardado.hpp"
#include "estado/estado.hpp"
#include "estado/inicio_automatico.hpp"
#include "estado/tiempo.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/tema.hpp"
#include "piezas/widgets.hpp"

#include <imgui_internal.h>

#include <vector>

namespace brinvel {

namespace {

constexpr EstiloTexto ESTILO_SECCION{15.0f, Familia::Negrita};
constexpr EstiloTexto ESTILO_OPCION{14.5f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_NOTA{12.5f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_LISTA{13.0f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_NOMBRE{14.5f, Familia::Negrita};
constexpr EstiloTexto ESTILO_FECHAS{12.0f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_CHECK{13.0f, Familia::Iconos};
constexpr float ALTO_FILA_OPCION = 34.0f;
constexpr float ANCHO_DERECHA_ACCESO = 84.0f;

// The start-at-login row; returns the state after this frame's click.
bool fila_inicio_automatico(bool actual, float ancho) {
    ImVec2 p = ImGui::GetCursorScreenPos();
    bool clic = ImGui::InvisibleButton("##inicio_automatico", ImVec2(ancho, ALTO_FILA_OPCION));
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    bool estado = clic ? !actual : actual;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 a(p.x + 1.0f, p.y + centrar(ALTO_FILA_OPCION, 18.0f));
    ImVec2 b(p.x + 19.0f, a.y + 18.0f);
    if (estado) {
        dl->AddRectFilled(a, b, color::VERDE, 3.0f);
        std::string check = utf8(icono::LISTO);
        ImVec2 t = medir_texto(check, ESTILO_CHECK);
        pintar_texto(dl, ImVec2((a.x + b.x - t.x) * 0.5f, (a.y + b.y - t.y) * 0.5f), check, ESTILO_CHECK,
                     color::BLANCO);
    } else {
        dl->AddRect(a, b, color::GRIS, 3.0f, 0, 1.5f);
    }
    const char* etiqueta = "Abrir Brinvel al iniciar sesión en este equipo";
    ImVec2 t = medir_texto(etiqueta, ESTILO_OPCION);
    pintar_texto(dl, ImVec2(p.x + 32.0f, p.y + centrar(ALTO_FILA_OPCION, t.y)), etiqueta, ESTILO_OPCION, color::TEXTO);
    return estado;
}

void fila_acceso(const Acceso& a, const std::string& codigo, std::optional<std::string>& quitar) {
    Marco::Opciones o;
    o.relleno = color::BLANCO;
    o.borde = color::BORDE;
    o.grosor_borde = 1.0f;
    o.radio = 6.0f;
    o.margenes = Margenes{12.0f, 12.0f, 8.0f, 8.0f};
    o.ancho_contenido = ImGui::GetContentRegionAvail().x - 24.0f;
    Marco marco(o);
    float izquierda = o.ancho_contenido - ANCHO_DERECHA_ACCESO;
    ImVec2 inicio = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    {
        EspaciadoTemporal espaciado(ImVec2(6.0f, 2.0f));
        // A long name is cut so that it and the code stay clear of "Quitar".
        float para_nombre = izquierda - medir_texto(codigo, ESTILO_NOTA).x - ImGui::GetStyle().ItemSpacing.x;
        texto(cortar_a_ancho(a.tecnico, ESTILO_NOMBRE, para_nombre), ESTILO_NOMBRE, color::TEXTO);
        ayuda_al_pasar(a.tecnico);
        ImGui::SameLine();
        texto(codigo, ESTILO_NOTA, color::GRIS);
        texto_envuelto("puede " + frase_permisos(a.permisos), ESTILO_NOTA, color::GRIS, izquierda);
        texto_envuelto("Desde " + fecha_legible(a.desde) + " · último acceso " + fecha_legible(a.ultimo), ESTILO_FECHAS,
                       color::GRIS, izquierda);
    }
    ImGui::EndGroup();
    float alto = ImGui::GetItemRectSize().y;
    ImVec2 fin = ImGui::GetCursorScreenPos();
    ImVec2 tam = medir_texto("Quitar", estilo::BOTON);
    float ancho_boton = tam.x + 2.0f * ImGui::GetStyle().FramePadding.x;
    float alto_boton = tam.y + 2.0f * ImGui::GetStyle().FramePadding.y;
    ImGui::SetCursorScreenPos(ImVec2(inicio.x + o.ancho_contenido - ancho_boton, inicio.y + centrar(alto, alto_boton)));
    ImGui::PushID(a.llave.c_str());
    if (boton_estilo("Quitar", false).pulsado) quitar = a.llave;
    ayuda_al_pasar("Desde ahora tendrá que pedir clave y su aprobación.");
    ImGui::PopID();
    ImGui::SetCursorScreenPos(fin);
    marco.terminar();
}

}  // namespace

std::string frase_permisos(const Permisos& p) {
    std::vector<const char*> palabras;
    if (p.control) palabras.push_back("control");
    if (p.archivos) palabras.push_back("archivos");
    if (p.portapapeles) palabras.push_back("portapapeles");
    if (palabras.empty()) return "sólo ver";
    if (palabras.size() == 1) return std::string("ver y ") + palabras[0];
    std::string r = "ver, ";
    for (size_t i = 0; i + 1 < palabras.size(); ++i) {
        if (i > 0) r += ", ";
        r += palabras[i];
    }
    return r + " y " + palabras.back();
}

std::string codigo_de_acceso(const std::string& llave) {
    auto l = leer_direccion(llave);
    if (!l) return {};
    return agrupar_codigo(codigo_de_llave(*l, 0));
}

PeticionesAjustes contenido_ajustes(float ancho, const EntornoUi& entorno,
                                    const std::function<void()>& seccion_asistente) {
    PeticionesAjustes p;
    float w = ancho - 12.0f;
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(w, 0.0f));
    texto_envuelto("Es el que verá la otra persona cuando usted se conecte a su equipo.", estilo::CUERPO, color::GRIS,
                   w);
    espacio_vertical(4.0f);
    {
        AnchoTemporal limite(w);
        if (campo_texto("nombre", entorno.ajustes->tecnico, "Su nombre").perdio_foco)
            avisar_si_no_se_guardo(entorno.compartido, guardar_ajustes(*entorno.ajustes));
    }

    espacio_vertical(14.0f);
    texto("Inicio automático", ESTILO_SECCION, color::TEXTO);
    bool actual = en_modo_captura_ventana() ? false : inicio_automatico_activo();
    bool nuevo = fila_inicio_automatico(actual, w);
    texto_envuelto(
        "Abre minimizado. Así un técnico con acceso recordado puede entrar aunque el equipo se haya "
        "reiniciado.",
        ESTILO_NOTA, color::GRIS, w);
    if (nuevo != actual) p.inicio_automatico = nuevo;

    espacio_vertical(14.0f);
    texto("Acceso recordado", ESTILO_SECCION, color::TEXTO);
    auto accesos = con_estado(entorno.compartido, [](Estado& e) { return e.accesos; });
    if (accesos.empty()) {
        texto_envuelto("Ningún técnico tiene acceso recordado a este equipo.", ESTILO_LISTA, color::GRIS, w);
    } else {
        texto_envuelto("Estos técnicos pueden entrar sin clave ni aprobación. Quítelos cuando quiera.", ESTILO_LISTA,
                       color::GRIS, w);
        AnchoTemporal limite(w);
        for (const auto& a : accesos) fila_acceso(a, codigo_de_acceso(a.llave), p.quitar);
    }
    espacio_vertical(14.0f);
    {
        AnchoTemporal limite(w);
        seccion_asistente();
    }
    espacio_vertical(10.0f);
    texto_envuelto(
        "La conexión entre equipos es directa (P2P) siempre que la red lo permite, y siempre cifrada de "
        "extremo a extremo.",
        ESTILO_LISTA, color::GRIS, w);
    ImGui::EndGroup();
    return p;
}

void aplicar_peticiones_ajustes(const EntornoUi& entorno, const PeticionesAjustes& p) {
    if (p.inicio_automatico) {
        auto r = cambiar_inicio_automatico(*p.inicio_automatico);
        if (!r) avisar(entorno.compartido, "No se pudo cambiar el inicio automático: " + r.error().mostrar(), false);
    }
    if (p.quitar) {
        bool escrito = con_estado(entorno.compartido, [&](Estado& e) { return quitar_acceso(e.accesos, *p.quitar); });
        entorno.compartido.pedir_repintado();
        // A failed write would let the technician in again after a restart:
        // say so instead of claiming success.
        avisar(entorno.compartido, escrito ? AVISO_ACCESO_QUITADO : AVISO_ACCESO_NO_GUARDADO, escrito);
    }
}

}  // namespace brinvel
