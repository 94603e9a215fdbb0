#include "consola/panel_terminal.hpp"

#include "asincronia/runtime.hpp"
#include "base/texto.hpp"
#include "consola/barra_entrada.hpp"
#include "consola/comandos.hpp"
#include "consola/transcripcion.hpp"
#include "estado/conversacion.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace brinvel {

namespace {

constexpr EstiloTexto ESTILO_ENCABEZADO{12.5f, Familia::Proporcional};

struct CopiaConsola {
    std::vector<EntradaConsola> entradas;
    bool ia_pensando = false;
    bool corriendo = false;
};

// The whole transcript, once per frame, under one short lock.
CopiaConsola copiar_consola(const Compartido& c) {
    auto g = bloquear_estado(c);
    return {g->asistente.consola, g->asistente.ia_pensando,
            g->asistente.tarea_asistente && !g->asistente.tarea_asistente->terminada()};
}

std::string unir(const std::vector<std::string>& lineas, std::string_view separador) {
    std::string r;
    for (size_t i = 0; i < lineas.size(); ++i) {
        if (i > 0) r += separador;
        r += lineas[i];
    }
    return r;
}

}  // namespace

float alto_transcripcion(float disponible, bool con_captura) {
    return std::max(ALTO_MINIMO_TRANSCRIPCION, disponible - (con_captura ? RESERVA_FILAS_CON_CAPTURA : RESERVA_FILAS));
}

void enviar_a_asistente(const EntornoUi& entorno, MemoriaConsola& consola, const MemoriaAsistente& asistente,
                        const ServiciosAsistente& servicios, std::string texto, const std::string& equipo, bool unix) {
    if (!asistente.llave_ia || !entorno.runtime) return;
    const std::string llave = *asistente.llave_ia;
    std::shared_ptr<Conversacion> conversacion =
        con_estado(entorno.compartido, [](Estado& e) { return e.asistente.conversacion; });
    if (!conversacion) {
        auto nueva = std::make_shared<Conversacion>();
        nueva->modelo = entorno.ajustes->ia.modelo;
        nueva->proveedor = entorno.ajustes->ia.proveedor;
        nueva->llave = llave;
        nueva->equipo = equipo;
        nueva->unix = unix;
        conversacion = nueva;
        modificar(entorno.compartido, [&](Estado& e) { e.asistente.conversacion = nueva; });
    }
    // The JPEG goes with the message; the thumbnail is released here, on
    // the main thread.
    std::optional<std::vector<uint8_t>> imagen;
    if (consola.captura_adjunta) imagen = std::move(consola.captura_adjunta->jpeg);
    consola.captura_adjunta.reset();

    std::vector<std::string> manuales;
    uint64_t corrida = 0;
    {
        auto g = bloquear_estado(entorno.compartido);
        g->asistente.consola.push_back(
            EntradaConsola{EntradaConsola::Pregunta{imagen ? texto + "\n[captura de la pantalla adjunta]" : texto}});
        g->asistente.ia_pensando = true;
        manuales = std::move(g->asistente.comandos_manuales);
        g->asistente.comandos_manuales.clear();
        corrida = g->asistente.corrida_asistente;
    }
    entorno.compartido.pedir_repintado();

    std::string mensaje =
        manuales.empty() ? texto : "(El técnico ejecutó manualmente: " + unir(manuales, "; ") + ")\n\n" + texto;
    auto corrida_asistente = correr_asistente(std::move(mensaje), std::move(imagen), entorno.compartido,
                                              std::move(conversacion), corrida, servicios);
    Tarea tarea = lanzar(entorno.runtime->ejecutor(), std::move(corrida_asistente));
    modificar(entorno.compartido, [&](Estado& e) { e.asistente.tarea_asistente = std::move(tarea); });
}

void correr_comando_a_mano(const EntornoUi& entorno, std::string texto) {
    if (!entorno.runtime) return;
    uint64_t id = 0;
    {
        auto g = bloquear_estado(entorno.compartido);
        id = ++g->asistente.contador_entradas;
        EntradaConsola::Paso p;
        p.comando = texto;
        p.id = id;
        p.estado = EstadoPaso::Corriendo;
        g->asistente.consola.push_back(EntradaConsola{std::move(p)});
    }
    entorno.compartido.pedir_repintado();
    auto tarea = correr_comando_manual(std::move(texto), entorno.compartido, id);
    lanzar(entorno.runtime->ejecutor(), std::move(tarea));
}

void panel_terminal(const EntornoUi& entorno, MemoriaConsola& consola, const MemoriaAsistente& asistente,
                    const ServiciosAsistente& servicios, const std::string& equipo, bool unix, bool control,
                    bool& abierto) {
    const bool con_llave = asistente.llave_ia.has_value();
    if (!con_llave) consola.modo_ia = false;
    const bool es_deepseek = entorno.ajustes->ia.proveedor == Proveedor::DeepSeek;

    const float x0 = ImGui::GetCursorPosX();
    const float ancho = ImGui::GetContentRegionAvail().x;
    texto("Terminal · " + equipo, EstiloTexto{16.0f, Familia::Negrita}, color::TEXTO);
    ImGui::SameLine();
    ImGui::SetCursorPosX(x0 + ancho - 20.0f);
    boton_cerrar_panel(abierto);
    texto_envuelto(std::string(unix ? "sh (Linux/macOS)" : "PowerShell (Windows)") +
                       " · las consultas corren solas; los cambios esperan su aprobación.",
                   ESTILO_ENCABEZADO, color::GRIS, ancho);
    if (!control)
        texto_envuelto("La persona no autorizó el control: el equipo no ejecutará comandos.", ESTILO_ENCABEZADO,
                       color::AMBAR, ancho);
    espacio_vertical(4.0f);

    const CopiaConsola copia = copiar_consola(entorno.compartido);

    const float alto = alto_transcripcion(ImGui::GetContentRegionAvail().y, consola.captura_adjunta.has_value());
    ImGui::BeginChild("terminal", ImVec2(ancho, alto), false, ImGuiWindowFlags_NoBackground);
    // Follow new entries only while the technician has not scrolled up.
    const bool al_fondo = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
    transcripcion_terminal(copia.entradas, copia.ia_pensando, con_llave, es_deepseek, consola, entorno.compartido);
    if (al_fondo) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
    espacio_vertical(6.0f);

    if (consola.captura_adjunta) {
        if (fila_captura_adjunta(*consola.captura_adjunta)) consola.captura_adjunta.reset();
        espacio_vertical(4.0f);
    }
    barra_entrada_terminal(entorno, consola, con_llave, es_deepseek, copia.corriendo);
    espacio_vertical(4.0f);
    const bool envio = fila_envio(consola, copia.corriendo);
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    consola.alto_minimo_terminal = w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y - (alto - ALTO_MINIMO_TRANSCRIPCION);
    if (envio) {
        std::string tomado = std::move(consola.texto_terminal);
        consola.texto_terminal.clear();
        std::string texto_limpio(recortar(tomado));
        if (consola.modo_ia)
            enviar_a_asistente(entorno, consola, asistente, servicios, std::move(texto_limpio), equipo, unix);
        else
            correr_comando_a_mano(entorno, std::move(texto_limpio));
    }
}

}  // namespace brinvel
