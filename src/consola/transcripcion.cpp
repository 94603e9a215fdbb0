#include "consola/transcripcion.hpp"

#include "piezas/dibujo.hpp"
#include "piezas/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <string>
#include <variant>

namespace brinvel {

namespace {

constexpr EstiloTexto ESTILO_ESTADO{12.5f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_COMANDO{13.5f, Familia::Monoespaciada};
constexpr EstiloTexto ESTILO_SALIDA{12.5f, Familia::Monoespaciada};
constexpr Margenes MARGENES_CAJA{10.0f, 10.0f, 8.0f, 8.0f};

// One text in a filled box over the available width.
void caja_texto(std::string_view s, ImU32 relleno, EstiloTexto e, ImU32 tinta) {
    Marco::Opciones o;
    o.relleno = relleno;
    o.radio = 4.0f;
    o.margenes = MARGENES_CAJA;
    o.ancho_contenido =
        std::max(ImGui::GetContentRegionAvail().x - MARGENES_CAJA.izquierda - MARGENES_CAJA.derecha, 1.0f);
    Marco marco(o);
    texto_envuelto(s, e, tinta, o.ancho_contenido);
    marco.terminar();
}

struct AspectoEstado {
    std::string texto;
    ImU32 color;
};

AspectoEstado aspecto_estado(const EntradaConsola::Paso& p) {
    switch (p.estado) {
        case EstadoPaso::EsperaAprobacion:
            return {"Esperando su aprobación", color::AMBAR};
        case EstadoPaso::Corriendo:
            return {"Ejecutando…", color::GRIS};
        case EstadoPaso::Terminado:
            if (!p.codigo) return {"Hecho", color::GRIS};
            if (*p.codigo == 0) return {"Hecho", color::TRAZO_SELECCION};
            return {"Código " + std::to_string(*p.codigo), color::ROJO};
        case EstadoPaso::Rechazado:
            return {"Rechazado", color::ROJO};
        case EstadoPaso::Detenido:
            return {"Detenido", color::GRIS};
    }
    return {"", color::GRIS};
}

void fila_encabezado(const EntradaConsola::Paso& p, const Compartido& compartido) {
    const float x0 = ImGui::GetCursorPosX();
    const float ancho = ImGui::GetContentRegionAvail().x;
    const char* quien = p.es_captura ? "La IA pide ver la pantalla" : (p.de_ia ? "La IA propone" : "Usted");
    texto(quien, EstiloTexto{13.0f, Familia::Negrita}, color::TEXTO);
    const AspectoEstado a = aspecto_estado(p);
    const float ancho_texto = medir_texto(a.texto, ESTILO_ESTADO).x;
    ImGui::SameLine();
    if (p.estado == EstadoPaso::Corriendo) {
        constexpr float LADO_RUEDITA = 12.0f, ENTRE = 6.0f;
        ImGui::SetCursorPosX(x0 + ancho - LADO_RUEDITA - ENTRE - ancho_texto);
        texto(a.texto, ESTILO_ESTADO, a.color);
        ImGui::SameLine(0.0f, ENTRE);
        ruedita(color::VERDE, *compartido.contexto, LADO_RUEDITA);
    } else {
        ImGui::SetCursorPosX(x0 + ancho - ancho_texto);
        texto(a.texto, ESTILO_ESTADO, a.color);
    }
}

// The decision the buttons of a waiting step produced this frame.
struct Eleccion {
    bool decidido = false;
    std::optional<std::string> decision;
    bool cancelar = false;
};

Eleccion area_decision(const EntradaConsola::Paso& p, MemoriaConsola& consola) {
    Eleccion r;
    if (consola.paso_en_edicion && consola.paso_en_edicion->first == p.id) {
        ImGui::PushFont(fuente_de(ESTILO_COMANDO));
        ImGui::InputTextMultiline("##edicion", &consola.paso_en_edicion->second,
                                  ImVec2(ImGui::GetContentRegionAvail().x, 0.0f));
        ImGui::PopFont();
        if (boton_estilo("Ejecutar", true).pulsado) {
            r.decidido = true;
            r.decision = consola.paso_en_edicion->second;  // as typed, not trimmed
        }
        ImGui::SameLine(0.0f, 6.0f);
        if (boton_estilo("Cancelar", false).pulsado) r.cancelar = true;
        return r;
    }
    if (p.es_captura) {
        if (boton_estilo("Enviar captura", true).pulsado) {
            r.decidido = true;
            r.decision = std::string();
        }
        ayuda_al_pasar("La IA verá la pantalla actual del equipo");
    } else {
        if (boton_estilo("Ejecutar", true).pulsado) {
            r.decidido = true;
            r.decision = p.comando;
        }
        ImGui::SameLine(0.0f, 6.0f);
        if (boton_estilo("Editar", false).pulsado) consola.paso_en_edicion.emplace(p.id, p.comando);
    }
    ImGui::SameLine(0.0f, 6.0f);
    if (boton_estilo("Rechazar", false).pulsado) r.decidido = true;
    return r;
}

void salida_paso(const EntradaConsola::Paso& p, MemoriaConsola& consola) {
    const size_t n = contar_lineas(p.salida);
    const bool completa = consola.salidas_completas.contains(p.id);
    caja_texto(salida_visible(p.salida, completa), color::PANEL, ESTILO_SALIDA, color::TEXTO);
    if (n <= LINEAS_SALIDA_VISIBLES) return;
    const std::string rotulo = completa ? std::string("Ver menos") : "Ver todo (" + std::to_string(n) + " líneas)";
    ImGui::PushFont(fuente_de(ESTILO_ESTADO));
    ImGui::PushStyleColor(ImGuiCol_Text, color::TRAZO_SELECCION);
    ImGui::PushStyleColor(ImGuiCol_Button, rgb(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, rgb(0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, rgb(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    const bool clic = ImGui::Button((rotulo + "##ver").c_str());
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(4);
    ImGui::PopFont();
    if (clic) {
        if (completa)
            consola.salidas_completas.erase(p.id);
        else
            consola.salidas_completas.insert(p.id);
    }
}

// What a row's height depends on. Entries are only appended; steps change
// in place, so a step's state, its texts' sizes and its view count too.
struct FirmaFila {
    uint64_t bytes = 0;
    uint64_t bytes_editado = 0;
    uint64_t bytes_salida = 0;
    float ancho = 0;
    int32_t codigo = 0;
    uint8_t tipo = 0;
    uint8_t estado = 0;
    uint8_t marcas = 0;
    uint8_t relleno = 0;
    uint32_t relleno2 = 0;
};
// Hashed as bytes: no padding may hold stray values.
static_assert(sizeof(FirmaFila) == 40);

FirmaFila firma_fila(const EntradaConsola& e, const MemoriaConsola& consola, float ancho) {
    FirmaFila f;
    f.ancho = ancho;
    f.tipo = static_cast<uint8_t>(e.valor.index());
    if (const auto* p = std::get_if<EntradaConsola::Paso>(&e.valor)) {
        f.bytes = p->comando.size() + (p->motivo.size() << 32);
        f.bytes_editado = p->editado ? p->editado->size() + 1 : 0;
        f.bytes_salida = p->salida.size();
        f.codigo = p->codigo.value_or(0);
        f.estado = static_cast<uint8_t>(p->estado);
        const bool editando = consola.paso_en_edicion && consola.paso_en_edicion->first == p->id;
        f.marcas = static_cast<uint8_t>((p->codigo ? 1 : 0) | (p->es_captura ? 2 : 0) | (editando ? 4 : 0) |
                                        (consola.salidas_completas.contains(p->id) ? 8 : 0));
    } else {
        std::visit(
            [&](const auto& v) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, EntradaConsola::Paso>)
                    f.bytes = v.texto.size();
            },
            e.valor);
    }
    return f;
}

void fila(const EntradaConsola& entrada, const std::string& leyenda, MemoriaConsola& consola,
          const Compartido& compartido) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, EntradaConsola::Pregunta>) {
                etiqueta_enmarcada(std::nullopt, true, v.texto);
            } else if constexpr (std::is_same_v<T, EntradaConsola::Respuesta>) {
                etiqueta_enmarcada(leyenda, false, v.texto);
            } else if constexpr (std::is_same_v<T, EntradaConsola::Nota>) {
                texto_envuelto(v.texto, EstiloTexto{12.5f, Familia::Proporcional}, color::AMBAR,
                               ImGui::GetContentRegionAvail().x);
            } else {
                ImGui::PushID(static_cast<int>(v.id));
                Marco::Opciones o;
                o.borde = color::BORDE;
                o.grosor_borde = 1.0f;
                o.radio = 6.0f;
                o.margenes = Margenes::iguales(10.0f);
                o.ancho_contenido = std::max(ImGui::GetContentRegionAvail().x - 20.0f, 1.0f);
                Marco marco(o);
                {
                    AnchoTemporal limite(o.ancho_contenido);
                    ImGui::BeginGroup();
                    tarjeta_paso(v, consola, compartido);
                    ImGui::EndGroup();
                }
                marco.terminar();
                ImGui::PopID();
            }
        },
        entrada.valor);
}

}  // namespace

size_t contar_lineas(std::string_view salida) {
    if (salida.empty()) return 0;
    size_t n = static_cast<size_t>(std::count(salida.begin(), salida.end(), '\n'));
    return salida.back() == '\n' ? n : n + 1;
}

std::string primeras_lineas(std::string_view salida, size_t n) {
    std::string r;
    size_t desde = 0;
    for (size_t i = 0; i < n && desde < salida.size(); ++i) {
        size_t fin = salida.find('\n', desde);
        std::string_view linea =
            salida.substr(desde, fin == std::string_view::npos ? std::string_view::npos : fin - desde);
        if (!linea.empty() && linea.back() == '\r' && fin != std::string_view::npos) linea.remove_suffix(1);
        if (i > 0) r += '\n';
        r += linea;
        if (fin == std::string_view::npos) break;
        desde = fin + 1;
    }
    return r;
}

std::string salida_visible(std::string_view salida, bool completa) {
    if (completa || contar_lineas(salida) <= LINEAS_SALIDA_VISIBLES) return std::string(salida);
    return primeras_lineas(salida, LINEAS_SALIDA_VISIBLES);
}

void decidir_paso(const Compartido& compartido, uint64_t id, std::optional<std::string> decision) {
    std::optional<EmisorUnico<std::optional<std::string>>> emisor;
    {
        auto g = bloquear_estado(compartido);
        auto it = g->asistente.aprobaciones_pendientes.find(id);
        if (it != g->asistente.aprobaciones_pendientes.end()) {
            emisor.emplace(std::move(it->second));
            g->asistente.aprobaciones_pendientes.erase(it);
        }
    }
    compartido.pedir_repintado();
    if (emisor) (void)std::move(*emisor).enviar(std::move(decision));
}

void tarjeta_paso(const EntradaConsola::Paso& p, MemoriaConsola& consola, const Compartido& compartido) {
    EspaciadoTemporal espaciado(ImVec2(6.0f, 6.0f));
    fila_encabezado(p, compartido);
    if (!p.motivo.empty())
        texto_envuelto(p.motivo, EstiloTexto{13.0f, Familia::Proporcional}, color::GRIS,
                       ImGui::GetContentRegionAvail().x);
    const bool editando = consola.paso_en_edicion && consola.paso_en_edicion->first == p.id;
    const bool esperando = p.estado == EstadoPaso::EsperaAprobacion;
    if (!p.es_captura && !(editando && esperando)) {
        caja_texto(p.editado ? *p.editado : p.comando, color::FONDO_REMOTO, ESTILO_COMANDO, color::VERDE_CLARO);
        if (p.editado) texto("Editado por usted", EstiloTexto{12.0f, Familia::Proporcional}, color::GRIS);
    }
    if (esperando) {
        Eleccion e = area_decision(p, consola);
        if (e.decidido || e.cancelar) consola.paso_en_edicion.reset();
        if (e.decidido) decidir_paso(compartido, p.id, std::move(e.decision));
    }
    if (!p.salida.empty()) salida_paso(p, consola);
}

void transcripcion_terminal(const std::vector<EntradaConsola>& entradas, bool ia_pensando, bool con_llave,
                            bool es_deepseek, MemoriaConsola& consola, const Compartido& compartido) {
    const float ancho = ImGui::GetContentRegionAvail().x;
    if (entradas.empty()) {
        texto_envuelto(con_llave ? "Pídale a la IA lo que necesita (por ejemplo, «la impresora no imprime») o cambie a "
                                   "«Comando» para correr uno usted."
                                 : "Escriba un comando para correrlo en el equipo. Para que una IA le ayude, configure "
                                   "su API key en Ajustes → Asistente de IA.",
                       EstiloTexto{13.0f, Familia::Proporcional}, color::GRIS, ancho);
    }
    const std::string leyenda = std::string("IA · ") + (es_deepseek ? "DeepSeek" : "Claude (Anthropic)");
    // Rows out of sight are not laid out: each keeps the height it had when
    // last drawn, in the window's memory under a key of what shapes it.
    ImGuiStorage* memoria = ImGui::GetStateStorage();
    const ImRect visible = ImGui::GetCurrentWindow()->ClipRect;
    const float espacio = ImGui::GetStyle().ItemSpacing.y;
    for (size_t i = 0; i < entradas.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        if (i > 0) espacio_vertical(8.0f);
        const FirmaFila firma = firma_fila(entradas[i], consola, ancho);
        const ImGuiID clave = ImHashData(&firma, sizeof firma, ImGui::GetID("alto"));
        const float y0 = ImGui::GetCursorScreenPos().y;
        const float alto = memoria->GetFloat(clave, -1.0f);
        if (alto > espacio && (y0 + alto < visible.Min.y || y0 > visible.Max.y)) {
            ImGui::Dummy(ImVec2(ancho, alto - espacio));
        } else {
            fila(entradas[i], leyenda, consola, compartido);
            memoria->SetFloat(clave, ImGui::GetCursorScreenPos().y - y0);
        }
        ImGui::PopID();
    }
    if (ia_pensando) {
        if (!entradas.empty()) espacio_vertical(8.0f);
        ruedita(color::VERDE, *compartido.contexto, 14.0f);
        ImGui::SameLine(0.0f, 8.0f);
        texto("Pensando…", EstiloTexto{13.0f, Familia::Proporcional}, color::GRIS);
    }
}

}  // namespace brinvel
