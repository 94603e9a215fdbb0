#include "ui/conectar.hpp"

#include "asincronia/runtime.hpp"
#include "base/texto.hpp"
#include "directorio/cliente.hpp"
#include "directorio/codigos.hpp"
#include "estado/tiempo.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/widgets.hpp"
#include "red/conectar.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace brinvel {

namespace {

std::string sin(std::string_view s, std::string_view quitar) {
    std::string r;
    for (char c : s) {
        if (quitar.find(c) == std::string_view::npos) r += c;
    }
    return r;
}

constexpr size_t FILAS_RECIENTES = 4;

}  // namespace

DecisionConectar decidir_conexion(const EntornoUi& entorno, const MemoriaConectar& m) {
    DecisionConectar d;
    std::string t(recortar(m.campo_direccion));
    if (t.empty()) {
        d.error = "Escriba el código del otro equipo.";
        return d;
    }
    std::optional<std::string> elegido;
    if (m.entrada_previa && m.entrada_previa->first == t) elegido = m.entrada_previa->second;
    std::string compacto = sin(t, "- ");
    bool recordado =
        std::any_of(entorno.ajustes->historial.begin(), entorno.ajustes->historial.end(), [&](const Conexion& c) {
            return c.recordado && ((elegido && c.id == *elegido) || c.id == t || compacto == sin(c.codigo, "-"));
        });
    std::string k(recortar(m.campo_clave));
    if (!recordado && k.empty()) {
        d.tipo = DecisionConectar::Tipo::EnfocarClave;
        return d;
    }
    d.tipo = DecisionConectar::Tipo::Iniciar;
    d.peticion.destino = elegido ? *elegido : t;
    d.peticion.codigo_marcado = normalizar_codigo(t);
    std::string tecnico(recortar(entorno.ajustes->tecnico));
    d.peticion.tecnico = tecnico.empty() ? nombre_tecnico_predeterminado() : tecnico;
    d.peticion.clave = k;
    d.peticion.url = url_directorio(entorno.ajustes->directorio, entorno.servidores->directorio);
    return d;
}

void accion_conectar(const EntornoUi& entorno, MemoriaConectar& m) {
    auto nodo = con_estado(entorno.compartido, [](Estado& e) { return e.equipo.nodo; });
    if (!nodo) return;
    DecisionConectar d = decidir_conexion(entorno, m);
    switch (d.tipo) {
        case DecisionConectar::Tipo::Error:
            m.error_conexion = d.error;
            return;
        case DecisionConectar::Tipo::EnfocarClave:
            m.error_conexion.reset();
            m.enfocar_clave = true;
            return;
        case DecisionConectar::Tipo::Iniciar:
            break;
    }
    m.error_conexion.reset();
    m.codigo_marcado = d.peticion.codigo_marcado;
    m.conexion_registrada = false;
    lanzar_conexion(entorno, m, std::move(nodo), d.peticion);
}

void lanzar_conexion(const EntornoUi& entorno, MemoriaConectar& m, std::shared_ptr<nodo::Nodo> nodo,
                     const PeticionConexion& p) {
    // Without a runtime (tests of the card alone) nothing is started.
    if (!entorno.runtime) return;
    // A new handle replaces any held one; the old task keeps running until
    // its own end, as a dropped handle does.
    m.tarea_conexion = lanzar(entorno.runtime->ejecutor(),
                              conectar_por_codigo(p, std::move(nodo), entorno.compartido, *entorno.runtime));
}

void preparar_conexion(MemoriaConectar& m, const std::string& texto_campo, const std::string& id) {
    m.campo_direccion = texto_campo;
    m.entrada_previa = std::make_pair(texto_campo, id);
    m.campo_clave.clear();
    m.enfocar_clave = true;
    m.error_conexion.reset();
}

namespace {

// True when "Ver todo el historial" was clicked.
bool lista_recientes() {
    float x0 = ImGui::GetCursorPosX();
    float ancho = ImGui::GetContentRegionAvail().x;
    etiqueta_gris("Recientes", false);
    ImGui::SameLine();
    ImGui::SetCursorPosX(x0 + ancho - 22.0f);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    bool pulsado = ImGui::InvisibleButton("##historial", ImVec2(22.0f, 22.0f));
    bool encima = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 fin(pos.x + 22.0f, pos.y + 22.0f);
    dl->AddRectFilled(pos, fin, encima ? color::FONDO_HOVER : color::BLANCO, 4.0f);
    dl->AddRect(ImVec2(pos.x + 0.5f, pos.y + 0.5f), ImVec2(fin.x - 0.5f, fin.y - 0.5f), color::BORDE, 4.0f, 0, 1.0f);
    const EstiloTexto e{16.0f, Familia::Proporcional};
    ImVec2 t = medir_texto("+", e);
    pintar_texto(dl, ImVec2(std::floor(pos.x + centrar(22.0f, t.x)), std::floor(pos.y + centrar(22.0f, t.y))), "+", e,
                 color::TEXTO);
    ayuda_al_pasar("Ver todo el historial");
    return pulsado;
}

// Returns the index of the row clicked, if any.
std::optional<size_t> filas_recientes(const EntornoUi& entorno) {
    std::optional<size_t> clic;
    float ancho = ImGui::GetContentRegionAvail().x;
    size_t n = std::min(FILAS_RECIENTES, entorno.ajustes->historial.size());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (size_t i = 0; i < n; ++i) {
        const Conexion& c = entorno.ajustes->historial[i];
        ImVec2 pos = ImGui::GetCursorScreenPos();
        ImGui::PushID(static_cast<int>(i));
        bool pulsado = ImGui::InvisibleButton("##reciente", ImVec2(ancho, 30.0f));
        bool encima = ImGui::IsItemHovered();
        ImGui::PopID();
        if (pulsado) clic = i;
        if (encima) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImU32 col = encima ? color::VERDE : color::TEXTO;
        // Whole pixels, so that the top line is one crisp row.
        pos = ImVec2(std::floor(pos.x), std::floor(pos.y));
        ImVec2 fin(pos.x + ancho, pos.y + 30.0f);
        dl->AddLine(pos, ImVec2(fin.x, pos.y), color::BORDE, 1.0f);  // the toolkit centres it on the row
        std::string flecha = utf8(icono::FLECHA);
        const EstiloTexto ei{15.0f, Familia::Iconos};
        ImVec2 tf = medir_texto(flecha, ei);
        pintar_texto(dl, ImVec2(fin.x - tf.x, std::floor(pos.y + centrar(30.0f, tf.y))), flecha, ei, col);
        std::string codigo = codigo_de_conexion(c);
        const EstiloTexto ec{14.0f, Familia::Proporcional};
        ImVec2 tc = medir_texto(codigo, ec);
        float x_codigo = fin.x - 26.0f - tc.x;
        pintar_texto(dl, ImVec2(x_codigo, std::floor(pos.y + centrar(30.0f, tc.y))), codigo, ec, color::GRIS);
        float limite_nombre = x_codigo - 8.0f;
        if (c.recordado) {
            const EstiloTexto er{11.5f, Familia::Proporcional};
            const char* r = "acceso recordado";
            ImVec2 tr = medir_texto(r, er);
            float x_r = x_codigo - 10.0f - tr.x;
            pintar_texto(dl, ImVec2(x_r, std::floor(pos.y + centrar(30.0f, tr.y))), r, er, color::TRAZO_SELECCION);
            dl->AddCircleFilled(ImVec2(x_r - 7.0f, pos.y + 15.0f), 3.0f, color::VERDE, 12);
            limite_nombre = x_r - 7.0f - 3.0f - 8.0f;
        }
        // A long name stops short of what the row shows at its right.
        std::string nombre(recortar(c.alias).empty() ? c.equipo : c.alias);
        const EstiloTexto en{15.0f, Familia::Proporcional};
        ImVec2 tn = medir_texto(nombre, en);
        dl->PushClipRect(pos, ImVec2(std::max(limite_nombre, pos.x), fin.y), true);
        pintar_texto(dl, ImVec2(pos.x, std::floor(pos.y + centrar(30.0f, tn.y))), nombre, en, col);
        dl->PopClipRect();
    }
    return clic;
}

}  // namespace

namespace {

// Narrows the window's content region to the card's width while the card
// draws: the fields take "the available width".
class AnchoDeTarjeta {
public:
    explicit AnchoDeTarjeta(float ancho) : w_(ImGui::GetCurrentWindow()) {
        contenido_ = w_->ContentRegionRect.Max.x;
        trabajo_ = w_->WorkRect.Max.x;
        float fin = w_->DC.CursorPos.x + ancho;
        w_->ContentRegionRect.Max.x = std::min(contenido_, fin);
        w_->WorkRect.Max.x = std::min(trabajo_, fin);
    }
    ~AnchoDeTarjeta() {
        w_->ContentRegionRect.Max.x = contenido_;
        w_->WorkRect.Max.x = trabajo_;
    }
    AnchoDeTarjeta(const AnchoDeTarjeta&) = delete;
    AnchoDeTarjeta& operator=(const AnchoDeTarjeta&) = delete;

private:
    ImGuiWindow* w_;
    float contenido_, trabajo_;
};

}  // namespace

bool tarjeta_conectar(const EntornoUi& entorno, MemoriaConectar& m, bool hay_nodo, bool conectando) {
    AnchoDeTarjeta ancho(ImGui::CalcItemWidth());
    RespuestaCampo d = campo_texto("direccion", m.campo_direccion, "Código o dirección del equipo");
    if (d.enter) m.enfocar_clave = true;
    if (m.enfocar_clave) {
        m.enfocar_clave = false;
        ImGui::SetKeyboardFocusHere();
    }
    RespuestaCampo k = campo_texto("clave", m.campo_clave, "Clave (vacía si el equipo le recordó)");
    bool enviar = k.enter;
    espacio_vertical(4.0f);
    bool habilitado = hay_nodo && !conectando;
    ImGui::BeginDisabled(!habilitado);
    if (boton_principal("Conectar", ImGui::GetContentRegionAvail().x).pulsado) enviar = true;
    ImGui::EndDisabled();
    if (enviar && habilitado) accion_conectar(entorno, m);
    if (m.error_conexion) texto(*m.error_conexion, EstiloTexto{13.0f, Familia::Proporcional}, color::ROJO);
    bool ver_historial = false;
    if (!entorno.ajustes->historial.empty()) {
        espacio_vertical(4.0f);
        ver_historial = lista_recientes();
        if (auto i = filas_recientes(entorno)) {
            const Conexion c = entorno.ajustes->historial[*i];
            preparar_conexion(m, codigo_de_conexion(c), c.id);
        }
    }
    return ver_historial;
}

bool ventana_conectando(const std::string& texto_fase, ContextoUi& ui) {
    const float ancho = 340.0f;
    ImGui::Dummy(ImVec2(ancho, 0.0f));
    ImVec2 pos = ImGui::GetCursorPos();
    ruedita(color::VERDE, ui, 22.0f);
    ImGui::SameLine(0.0f, 10.0f);
    const EstiloTexto e{14.0f, Familia::Proporcional};
    ImVec2 t = medir_texto(texto_fase, e);
    ImGui::SetCursorPosY(pos.y + centrar(22.0f, t.y));
    texto(texto_fase, e, color::TEXTO);
    ImGui::SetCursorPosY(pos.y + 22.0f + ImGui::GetStyle().ItemSpacing.y);
    espacio_vertical(8.0f);
    ImVec2 tb = ImGui::CalcTextSize("Cancelar");
    float ancho_boton = tb.x + ImGui::GetStyle().FramePadding.x * 2;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ancho - ancho_boton);
    return ImGui::Button("Cancelar");
}

void cancelar_conexion(MemoriaConectar& m, const Compartido& compartido) {
    if (auto t = std::move(m.tarea_conexion)) {
        m.tarea_conexion.reset();
        t->abortar();
    }
    // The task may still run a stretch before it stops: the new attempt
    // number keeps whatever it writes after this from counting.
    modificar(compartido, [](Estado& e) {
        ++e.sesiones.intento_conexion;
        e.sesiones.sesion_saliente.reset();
        e.vista.textura_remota.reset();
        e.vista.pantallas_remotas.clear();
        e.sesiones.fase = FaseConexion::Inactiva{};
        e.vista.imagen_remota = std::make_shared<Lienzo>();
        e.vista.pantalla_elegida = 0;
        e.vista.ancho_remoto = 0;
        e.vista.alto_remoto = 0;
        e.vista.puntero_remoto.reset();
    });
}

}  // namespace brinvel
