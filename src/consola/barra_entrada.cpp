#include "consola/barra_entrada.hpp"

#include "asincronia/runtime.hpp"
#include "asistente/ciclo.hpp"
#include "base/texto.hpp"
#include "captura/jpeg.hpp"
#include "captura/transformar.hpp"
#include "consola/captura_ia.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <variant>

namespace brinvel {

namespace {

constexpr EstiloTexto ESTILO_HERRAMIENTA{13.0f, Familia::Proporcional};

struct AspectoBoton {
    ImU32 relleno;
    ImU32 tinta;
    ImU32 borde;  // 0: none
};

// A 26-point button of the tool row, painted by hand.
bool boton_herramienta(const char* id, std::string_view rotulo, const AspectoBoton& a, std::string_view ayuda,
                       bool habilitado = true) {
    const ImVec2 t = medir_texto(rotulo, ESTILO_HERRAMIENTA);
    const ImVec2 tamano(std::floor(t.x + 20.0f), ALTO_BOTON_HERRAMIENTA);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    if (!habilitado) ImGui::BeginDisabled();
    const bool clic = ImGui::InvisibleButton(id, tamano);
    if (!habilitado) ImGui::EndDisabled();
    ayuda_al_pasar(ayuda);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 fin(pos.x + tamano.x, pos.y + tamano.y);
    const float alfa = habilitado ? 1.0f : 0.5f;
    auto atenuar = [alfa](ImU32 c) {
        ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
        v.w *= alfa;
        return ImGui::ColorConvertFloat4ToU32(v);
    };
    dl->AddRectFilled(pos, fin, atenuar(a.relleno), 4.0f);
    if (a.borde)
        dl->AddRect(ImVec2(pos.x + 0.5f, pos.y + 0.5f), ImVec2(fin.x - 0.5f, fin.y - 0.5f), atenuar(a.borde), 4.0f, 0,
                    1.0f);
    pintar_texto(dl, ImVec2(std::floor(pos.x + centrar(tamano.x, t.x)), std::floor(pos.y + centrar(tamano.y, t.y))),
                 rotulo, ESTILO_HERRAMIENTA, atenuar(a.tinta));
    return clic && habilitado;
}

constexpr AspectoBoton OSCURO{color::TEXTO, color::BLANCO, color::TEXTO};
constexpr AspectoBoton CLARO{color::BLANCO, color::TEXTO, color::BORDE};
constexpr AspectoBoton DETENER{color::ROJO, color::BLANCO, 0};

// A picture exists: Estado first, then the picture's own lock.
bool hay_imagen_remota(const Compartido& c) {
    auto g = bloquear_estado(c);
    if (!g->vista.imagen_remota) return false;
    std::lock_guard l(g->vista.imagen_remota->cerrojo);
    return g->vista.imagen_remota->imagen.has_value();
}

}  // namespace

bool fila_captura_adjunta(const CapturaAdjunta& captura) {
    // One 30-point line: the thumbnail claims it; the label and the close
    // button sit on it, centred.
    constexpr float ALTO = 30.0f, BOTON = 20.0f, ENTRE = 8.0f;
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    float ancho = ALTO;
    if (captura.miniatura && captura.miniatura->alto() > 0) {
        ancho = ALTO * static_cast<float>(captura.miniatura->ancho()) / static_cast<float>(captura.miniatura->alto());
        ImGui::Image(captura.miniatura->id(), ImVec2(ancho, ALTO));
    } else {
        ImGui::Dummy(ImVec2(ALTO, ALTO));
    }
    const ImVec2 siguiente = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const EstiloTexto e{13.0f, Familia::Proporcional};
    const ImVec2 t = medir_texto("Captura adjunta", e);
    float x = p0.x + ancho + ENTRE;
    pintar_texto(dl, ImVec2(x, std::floor(p0.y + centrar(ALTO, t.y))), "Captura adjunta", e, color::TEXTO);
    x += t.x + ENTRE;
    const ImVec2 pos(x, std::floor(p0.y + centrar(ALTO, BOTON)));
    ImGui::SetCursorScreenPos(pos);
    const bool clic = ImGui::InvisibleButton("##quitar-captura", ImVec2(BOTON, BOTON));
    ayuda_al_pasar("Quitar la captura");
    const std::string g = utf8(icono::CERRAR);
    const EstiloTexto ei{14.0f, Familia::Iconos};
    const ImVec2 tg = medir_texto(g, ei);
    pintar_texto(dl, ImVec2(std::floor(pos.x + centrar(BOTON, tg.x)), std::floor(pos.y + centrar(BOTON, tg.y))), g, ei,
                 color::GRIS);
    ImGui::SetCursorScreenPos(siguiente);
    return clic;
}

void barra_entrada_terminal(const EntornoUi& entorno, MemoriaConsola& consola, bool con_llave, bool es_deepseek,
                            bool corriendo) {
    const float x0 = ImGui::GetCursorPosX();
    const float ancho = ImGui::GetContentRegionAvail().x;
    const float y0 = ImGui::GetCursorPosY();
    bool algo = false;
    if (con_llave) {
        if (boton_herramienta("##modo-ia", "IA", consola.modo_ia ? OSCURO : CLARO, "Preguntar a la IA"))
            consola.modo_ia = true;
        ImGui::SameLine(0.0f, 6.0f);
        if (boton_herramienta("##modo-comando", "Comando", consola.modo_ia ? CLARO : OSCURO,
                              "Correr un comando usted mismo"))
            consola.modo_ia = false;
        algo = true;
        if (consola.modo_ia) {
            const bool imagen = hay_imagen_remota(entorno.compartido);
            const bool habilitado = imagen && !es_deepseek && !consola.captura_adjunta;
            const char* ayuda = "Adjuntar la pantalla actual al siguiente mensaje (sólo la ve la IA)";
            if (!habilitado && es_deepseek)
                ayuda = "DeepSeek no acepta imágenes";
            else if (!habilitado && !imagen)
                ayuda = "Todavía no hay imagen de la pantalla";
            ImGui::SameLine(0.0f, 10.0f);
            if (boton_herramienta("##adjuntar", "Enviar captura", CLARO, ayuda, habilitado))
                miniatura_captura(entorno, consola);
        }
    }
    if (corriendo) {
        const float w = std::floor(medir_texto("Detener", ESTILO_HERRAMIENTA).x + 20.0f);
        if (algo) ImGui::SameLine();
        ImGui::SetCursorPos(ImVec2(x0 + ancho - w, y0));
        if (boton_herramienta("##detener", "Detener", DETENER, "Detener al asistente")) detener_asistente(entorno);
        algo = true;
    }
    if (!algo) ImGui::Dummy(ImVec2(0.0f, ALTO_BOTON_HERRAMIENTA));
}

void detener_asistente(const EntornoUi& entorno) {
    std::optional<Tarea> tarea;
    std::map<uint64_t, EmisorUnico<std::optional<std::string>>> aprobaciones;
    std::shared_ptr<Conversacion> conversacion;
    std::vector<std::string> ids;
    {
        auto g = bloquear_estado(entorno.compartido);
        tarea = std::move(g->asistente.tarea_asistente);
        g->asistente.tarea_asistente.reset();
        if (tarea) tarea->abortar();
        ++g->asistente.corrida_asistente;
        g->asistente.ia_pensando = false;
        aprobaciones = std::move(g->asistente.aprobaciones_pendientes);
        g->asistente.aprobaciones_pendientes.clear();
        for (EntradaConsola& e : g->asistente.consola) {
            auto* p = std::get_if<EntradaConsola::Paso>(&e.valor);
            if (p && p->de_ia && (p->estado == EstadoPaso::EsperaAprobacion || p->estado == EstadoPaso::Corriendo))
                p->estado = EstadoPaso::Detenido;
        }
        g->asistente.consola.push_back(EntradaConsola{EntradaConsola::Nota{"Asistente detenido."}});
        conversacion = g->asistente.conversacion;
        ids = std::move(g->asistente.herramientas_pendientes);
        g->asistente.herramientas_pendientes.clear();
    }
    // The senders go after the lock: a waiting run wakes refused, and its
    // run number tells it to change nothing.
    aprobaciones.clear();
    entorno.compartido.pedir_repintado();
    if (conversacion && !ids.empty() && entorno.runtime) {
        auto registro = registrar_detencion(std::move(ids), std::move(conversacion));
        lanzar(entorno.runtime->ejecutor(), std::move(registro));
    }
}

bool fila_envio(MemoriaConsola& consola, bool corriendo) {
    const bool habilitado = !(consola.modo_ia && corriendo);
    const float ancho_campo = std::max(ImGui::GetContentRegionAvail().x - 46.0f, 1.0f);
    if (consola.enfocar_terminal) {
        consola.enfocar_terminal = false;
        ImGui::SetKeyboardFocusHere();
    }
    const char* pista = consola.modo_ia ? "Pregunte o pida algo a la IA" : "Comando para el equipo";
    OpcionesEntrada o;
    o.ancho = ancho_campo;
    o.alto = ALTO_FILA_ENVIO;
    o.tamano_texto = 14.0f;
    o.margen = 12.0f;
    const RespuestaCampo campo = campo_entrada("texto-terminal", consola.texto_terminal, pista, o);
    ImGui::SameLine(0.0f, 8.0f);
    const bool clic = boton_enviar(consola.modo_ia ? "Enviar a la IA" : "Correr en el equipo", habilitado);
    if (!((campo.enter && habilitado) || clic)) return false;
    if (recortar(consola.texto_terminal).empty()) return false;
    consola.enfocar_terminal = true;
    return true;
}

void miniatura_captura(const EntornoUi& entorno, MemoriaConsola& consola) {
    auto jpeg = captura_para_ia(entorno.compartido);
    if (!jpeg) return;
    DescompresorJpeg descompresor;
    auto imagen = descompresor.descomprimir(*jpeg, LADO_MAXIMO_CAPTURA);
    if (!imagen) return;
    const auto [ancho, alto] = tamano_en_caja(imagen->ancho, imagen->alto, MINIATURA_ANCHO, MINIATURA_ALTO);
    const ImagenRgba reducida = reducir_promediando(*imagen, ancho, alto);
    std::shared_ptr<Textura> textura;
    if (entorno.texturas)
        textura = entorno.texturas->cargar(NOMBRE_MINIATURA, static_cast<int>(reducida.ancho),
                                           static_cast<int>(reducida.alto), reducida.pixeles.data());
    consola.captura_adjunta.reset();  // the previous texture goes first
    consola.captura_adjunta = CapturaAdjunta{std::move(*jpeg), std::move(textura)};
}

}  // namespace brinvel
