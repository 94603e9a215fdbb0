// The assistant section as drawn inside the settings window.
#include "consola/ajustes_asistente.hpp"

#include "asistente/llave_ia.hpp"
#include "asistente/proveedor.hpp"
#include "base/texto.hpp"
#include "consola/modelos_ia.hpp"
#include "estado/aviso_guardado.hpp"
#include "estado/conversacion.hpp"
#include "estado/estado.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/fuentes.hpp"
#include "piezas/tema.hpp"
#include "piezas/widgets.hpp"
#include "plataforma/procesos.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace brinvel {

namespace {

constexpr EstiloTexto ESTILO_TITULO{16.0f, Familia::Negrita};
constexpr EstiloTexto ESTILO_OPCIONAL{11.5f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_INSIGNIA{12.0f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_INTRO{13.0f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_NOMBRE{15.0f, Familia::Negrita};
constexpr EstiloTexto ESTILO_CAPACIDAD{12.0f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_CHECK{13.0f, Familia::Iconos};
constexpr EstiloTexto ESTILO_LLAVE{15.0f, Familia::Monoespaciada};
constexpr EstiloTexto ESTILO_BOTON_LLAVE{13.5f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_ENLACE{12.5f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_CARA{14.0f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_MODELO{13.5f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_NOTA{12.0f, Familia::Proporcional};
constexpr EstiloTexto ESTILO_BOTON{13.0f, Familia::Proporcional};  // boton_estilo's own

constexpr float ESPACIO = 6.0f;
constexpr float SEPARACION_TARJETAS = 10.0f;
constexpr float ALTO_TARJETA = 58.0f;
constexpr float LADO_LOGO = 30.0f;
constexpr float LADO_LOGO_INSIGNIA = 14.0f;
constexpr float LADO_CHECK = 20.0f;
constexpr float ANCHO_BOTON_VALIDAR = 160.0f;
constexpr float ALTO_FILA_LLAVE = 38.0f;
constexpr float RESERVA_BOTON_VALIDAR = 168.0f;
constexpr float ALTO_LISTA_MODELOS = 320.0f;
constexpr auto REPINTADO_GIRO = std::chrono::milliseconds(50);

const char* const BULLETS = "\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022";

Proveedor como_mostrado(Proveedor p) { return p == Proveedor::Otro ? Proveedor::Claude : p; }

const char* nombre_cuenta(Proveedor p) { return p == Proveedor::DeepSeek ? "DeepSeek" : "Anthropic"; }

Textura* logo_de(const EntornoUi& entorno, Proveedor p) {
    return entorno.logos_ia[p == Proveedor::DeepSeek ? 1 : 0].get();
}

void pintar_logo(ImDrawList* dl, Textura* logo, ImVec2 a, float lado) {
    if (logo) dl->AddImage(logo->id(), a, ImVec2(a.x + lado, a.y + lado));
}

float ancho_boton_estilo(std::string_view s) {
    return medir_texto(s, ESTILO_BOTON).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

void soltar_conversacion(const Compartido& compartido) {
    std::shared_ptr<Conversacion> vieja;  // released after the lock
    con_estado(compartido, [&](Estado& e) { vieja = std::move(e.asistente.conversacion); });
}

void poner_estado(MemoriaAsistente& asistente, EstadoModelos estado) {
    std::lock_guard l(asistente.modelos_ia->cerrojo);
    asistente.modelos_ia->estado = std::move(estado);
}

// "Activo · {}" or "Sin configurar" in a white pill.
void insignia_asistente(const EntornoUi& entorno, const MemoriaAsistente& asistente, float derecha, float y_fila,
                        float alto_fila) {
    const bool activa = asistente.llave_ia.has_value();
    const Proveedor configurado = como_mostrado(entorno.ajustes->ia.proveedor);
    std::string rotulo =
        activa ? std::string("Activo · ") + (configurado == Proveedor::DeepSeek ? "DeepSeek" : "Claude (Anthropic)")
               : "Sin configurar";
    const float espacio = 6.0f;
    ImVec2 t = medir_texto(rotulo, ESTILO_INSIGNIA);
    float alto_interior = std::max(t.y, activa ? LADO_LOGO_INSIGNIA : 10.0f);
    float ancho = 10.0f + 10.0f + espacio + (activa ? LADO_LOGO_INSIGNIA + espacio : 0.0f) + t.x + 10.0f;
    float alto = alto_interior + 6.0f;
    ImVec2 a(derecha - ancho, y_fila + centrar(alto_fila, alto));
    ImVec2 b(derecha, a.y + alto);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, color::BLANCO, alto * 0.5f);
    dl->AddRect(ImVec2(a.x + 0.5f, a.y + 0.5f), ImVec2(b.x - 0.5f, b.y - 0.5f), color::BORDE, alto * 0.5f, 0, 1.0f);
    float x = a.x + 10.0f;
    float medio = a.y + alto * 0.5f;
    dl->AddCircleFilled(ImVec2(x + 5.0f, medio), 4.0f, activa ? color::VERDE : color::BORDE, 16);
    x += 10.0f + espacio;
    if (activa) {
        pintar_logo(dl, logo_de(entorno, configurado), ImVec2(x, medio - LADO_LOGO_INSIGNIA * 0.5f),
                    LADO_LOGO_INSIGNIA);
        x += LADO_LOGO_INSIGNIA + espacio;
    }
    pintar_texto(dl, ImVec2(x, std::floor(medio - t.y * 0.5f)), rotulo, ESTILO_INSIGNIA, color::TEXTO);
}

void encabezado_asistente(const EntornoUi& entorno, const MemoriaAsistente& asistente) {
    ImVec2 inicio = ImGui::GetCursorScreenPos();
    float ancho = ImGui::GetContentRegionAvail().x;
    ImVec2 t = medir_texto("Asistente de IA", ESTILO_TITULO);
    const float alto = std::max(t.y, 22.0f);
    ImGui::SetCursorScreenPos(ImVec2(inicio.x, inicio.y + centrar(alto, t.y)));
    texto("Asistente de IA", ESTILO_TITULO, color::TEXTO);
    ImVec2 o = medir_texto("opcional", ESTILO_OPCIONAL);
    ImGui::SetCursorScreenPos(ImVec2(inicio.x + t.x + 8.0f, inicio.y + centrar(alto, o.y) + 1.0f));
    texto("opcional", ESTILO_OPCIONAL, color::GRIS);
    insignia_asistente(entorno, asistente, inicio.x + ancho, inicio.y, alto);
    ImGui::SetCursorScreenPos(inicio);
    ImGui::Dummy(ImVec2(ancho, alto));
}

// The two provider cards; returns the provider clicked, if any.
std::optional<Proveedor> tarjetas_proveedor(const EntornoUi& entorno, Proveedor mostrado) {
    std::optional<Proveedor> clic;
    const float ancho = (ImGui::GetContentRegionAvail().x - SEPARACION_TARJETAS) * 0.5f;
    struct Tarjeta {
        Proveedor p;
        const char* id;
        const char* nombre;
        const char* capacidad;
    };
    const Tarjeta tarjetas[] = {{Proveedor::Claude, "##tarjeta_claude", "Claude", "Texto y capturas"},
                                {Proveedor::DeepSeek, "##tarjeta_deepseek", "DeepSeek", "Sólo texto"}};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const Tarjeta& t : tarjetas) {
        if (t.p == Proveedor::DeepSeek) ImGui::SameLine(0.0f, SEPARACION_TARJETAS);
        ImVec2 a = ImGui::GetCursorScreenPos();
        if (ImGui::InvisibleButton(t.id, ImVec2(ancho, ALTO_TARJETA))) clic = t.p;
        const bool encima = ImGui::IsItemHovered();
        if (encima) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImVec2 b(a.x + ancho, a.y + ALTO_TARJETA);
        const bool elegida = t.p == mostrado;
        dl->AddRectFilled(a, b, color::BLANCO, 6.0f);
        const float grosor = elegida ? 1.5f : 1.0f;
        const ImU32 borde = elegida ? color::TEXTO : (encima ? color::GRIS : color::BORDE);
        const float g = grosor * 0.5f;
        dl->AddRect(ImVec2(a.x + g, a.y + g), ImVec2(b.x - g, b.y - g), borde, 6.0f, 0, grosor);
        const float medio = a.y + ALTO_TARJETA * 0.5f;
        pintar_logo(dl, logo_de(entorno, t.p), ImVec2(a.x + 17.0f, medio - LADO_LOGO * 0.5f), LADO_LOGO);
        ImVec2 tn = medir_texto(t.nombre, ESTILO_NOMBRE);
        pintar_texto(dl, ImVec2(a.x + 58.0f, std::floor(medio - 9.0f - tn.y * 0.5f)), t.nombre, ESTILO_NOMBRE,
                     color::TEXTO);
        ImVec2 tc = medir_texto(t.capacidad, ESTILO_CAPACIDAD);
        pintar_texto(dl, ImVec2(a.x + 58.0f, std::floor(medio + 10.0f - tc.y * 0.5f)), t.capacidad, ESTILO_CAPACIDAD,
                     color::GRIS);
        if (elegida) {
            ImVec2 c0(b.x - 6.0f - LADO_CHECK, a.y + 6.0f);
            ImVec2 c1(b.x - 6.0f, a.y + 6.0f + LADO_CHECK);
            dl->AddRectFilled(c0, c1, color::VERDE, 3.0f);
            std::string check = utf8(icono::LISTO);
            ImVec2 tk = medir_texto(check, ESTILO_CHECK);
            pintar_texto(dl, ImVec2(std::floor((c0.x + c1.x - tk.x) * 0.5f), std::floor((c0.y + c1.y - tk.y) * 0.5f)),
                         check, ESTILO_CHECK, color::BLANCO);
        }
    }
    return clic;
}

void elegir_proveedor(const EntornoUi& entorno, MemoriaAsistente& asistente, MemoriaConsola& consola, Proveedor p,
                      bool en_captura) {
    asistente.campo_llave.clear();
    asistente.cambiando_llave = false;
    poner_estado(asistente, {});
    std::optional<std::string> llave = en_captura ? std::nullopt : leer_llave_ia(p);
    if (llave) {
        cambiar_proveedor(entorno, asistente, consola, p, std::move(llave));
    } else {
        // The configured provider stays in force until a key for p is saved.
        asistente.proveedor_elegido = p;
    }
}

void quitar_llave(const EntornoUi& entorno, MemoriaAsistente& asistente, MemoriaConsola& consola, Proveedor mostrado) {
    // A file left behind would bring the key back at the next start: say so.
    auto r = quitar_llave_ia(mostrado);
    {
        std::lock_guard l(asistente.modelos_ia->cerrojo);
        asistente.modelos_ia->listas[indice_lista(mostrado)].reset();
        asistente.modelos_ia->estado =
            r ? EstadoModelos{}
              : EstadoModelos{EstadoModelos::Tipo::Error, "No se pudo quitar la API key: " + r.error().mostrar()};
    }
    if (mostrado == como_mostrado(entorno.ajustes->ia.proveedor)) {
        asistente.llave_ia.reset();
        consola.modo_ia = false;
        soltar_conversacion(entorno.compartido);
        entorno.compartido.pedir_repintado();
    }
}

void fila_llave_guardada(const EntornoUi& entorno, MemoriaAsistente& asistente, MemoriaConsola& consola,
                         const PreparacionAsistente& p) {
    Marco::Opciones o;
    o.relleno = color::BLANCO;
    o.borde = color::BORDE;
    o.grosor_borde = 1.0f;
    o.radio = 4.0f;
    o.margenes = Margenes::simetricas(14.0f, 8.0f);
    o.ancho_contenido = ImGui::GetContentRegionAvail().x - 28.0f;
    Marco marco(o);
    const ImVec2 inicio = ImGui::GetCursorScreenPos();
    const float alto = 28.0f;
    std::string mascara = llave_enmascarada(*p.llave);
    ImVec2 t = medir_texto(mascara, ESTILO_LLAVE);
    ImGui::SetCursorScreenPos(ImVec2(inicio.x, inicio.y + centrar(alto, t.y)));
    texto(mascara, ESTILO_LLAVE, color::TEXTO);

    bool quitar = false, cambiar = false;
    ImGui::BeginDisabled(p.cargando);
    float x = inicio.x + o.ancho_contenido - ancho_boton_estilo("Quitar");
    ImGui::SetCursorScreenPos(ImVec2(x, inicio.y));
    quitar = boton_estilo("Quitar", false).pulsado;
    x -= 8.0f + ancho_boton_estilo("Cambiar");
    ImGui::SetCursorScreenPos(ImVec2(x, inicio.y));
    cambiar = boton_estilo("Cambiar", false).pulsado;
    ImGui::EndDisabled();
    ImGui::SetCursorScreenPos(inicio);
    ImGui::Dummy(ImVec2(o.ancho_contenido, alto));
    marco.terminar();

    if (quitar) quitar_llave(entorno, asistente, consola, p.mostrado);
    if (cambiar) {
        asistente.cambiando_llave = true;
        asistente.campo_llave.clear();
        poner_estado(asistente, {});
    }
}

// A dark 160 x 38 button; grey and inert when disabled.
bool boton_validar(const char* rotulo, bool habilitado) {
    ImGui::BeginDisabled(!habilitado);
    ImVec2 a = ImGui::GetCursorScreenPos();
    bool clic = ImGui::InvisibleButton("##validar", ImVec2(ANCHO_BOTON_VALIDAR, ALTO_FILA_LLAVE));
    if (habilitado && ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::EndDisabled();
    ImVec2 b(a.x + ANCHO_BOTON_VALIDAR, a.y + ALTO_FILA_LLAVE);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, habilitado ? color::TEXTO : color::GRIS, 4.0f);
    ImVec2 t = medir_texto(rotulo, ESTILO_BOTON_LLAVE);
    pintar_texto(
        dl,
        ImVec2(std::floor(a.x + centrar(ANCHO_BOTON_VALIDAR, t.x)), std::floor(a.y + centrar(ALTO_FILA_LLAVE, t.y))),
        rotulo, ESTILO_BOTON_LLAVE, color::BLANCO);
    return clic && habilitado;
}

void fila_llave_nueva(const EntornoUi& entorno, MemoriaAsistente& asistente, ContextoUi* ui,
                      const PreparacionAsistente& p) {
    OpcionesEntrada o;
    o.ancho = std::max(ImGui::GetContentRegionAvail().x - RESERVA_BOTON_VALIDAR, 1.0f);
    o.alto = ALTO_FILA_LLAVE;
    o.tamano_texto = 16.0f;
    o.margen = 12.0f;
    o.oculto = true;
    ImGui::BeginDisabled(p.cargando);
    RespuestaCampo campo = campo_entrada("llave_ia", asistente.campo_llave, pista_llave(p.mostrado) + "…", o);
    ImGui::EndDisabled();
    ImGui::SameLine(0.0f, RESERVA_BOTON_VALIDAR - ANCHO_BOTON_VALIDAR);
    std::string_view limpia = recortar(asistente.campo_llave);
    const bool habilitado = !p.cargando && limpia.size() >= LARGO_MINIMO_LLAVE;
    bool validar = boton_validar(p.cargando ? "Validando…" : "Validar y guardar", habilitado);
    if (p.cargando && ui) ui->pedir_repintado_tras(REPINTADO_GIRO);
    if (habilitado && campo.enter) validar = true;
    if (validar) cargar_modelos(entorno, asistente, p.mostrado, std::string(limpia), true);
}

// A text that opens a web page; returns whether it was clicked.
bool enlace(const char* id, std::string_view rotulo, EstiloTexto e, ImU32 c) {
    ImVec2 a = ImGui::GetCursorScreenPos();
    ImVec2 t = medir_texto(rotulo, e);
    bool clic = ImGui::InvisibleButton(id, ImVec2(std::max(t.x, 1.0f), t.y));
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    pintar_texto(ImGui::GetWindowDrawList(), a, rotulo, e, c);
    return clic;
}

void enlaces_llave(MemoriaAsistente& asistente, const PreparacionAsistente& p) {
    std::string rotulo = std::string("Obtener una API key de ") + nombre_cuenta(p.mostrado);
    if (enlace("##pagina_llave", rotulo, ESTILO_ENLACE, color::VERDE)) {
        if (auto r = abrir_con_sistema(pagina_llave(p.mostrado)); !r)
            std::fprintf(stderr, "%s\n", r.error().mostrar().c_str());
    }
    if (asistente.cambiando_llave && p.llave) {
        ImGui::SameLine(0.0f, 8.0f);
        if (enlace("##seguir_guardada", "· Seguir usando la guardada", ESTILO_ENLACE, color::GRIS)) {
            asistente.cambiando_llave = false;
            asistente.campo_llave.clear();
        }
    }
}

void lista_modelos(const EntornoUi& entorno, const PreparacionAsistente& p) {
    const std::vector<ModeloDisponible>& lista = *p.lista;
    const std::string elegido = elegir_modelo(p.mostrado, lista, entorno.ajustes->ia.modelo);
    std::string seleccion = elegido;
    auto it = std::find_if(lista.begin(), lista.end(), [&](const ModeloDisponible& m) { return m.id == elegido; });
    std::string cara = (it != lista.end() ? it->display_name : elegido) + "   " + elegido;
    const std::string recomendado = modelo_predeterminado(p.mostrado);

    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 4.0f, 1.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, ALTO_LISTA_MODELOS));
    ImGui::PushFont(fuente_de(ESTILO_CARA));
    if (ImGui::BeginCombo("##modelo_ia", cara.c_str())) {
        ImGui::PushFont(fuente_de(ESTILO_MODELO));
        for (size_t i = 0; i < lista.size(); ++i) {
            const ModeloDisponible& m = lista[i];
            std::string rotulo = m.display_name + (m.id == recomendado ? "  · recomendado" : "") + "\n" + m.id;
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(rotulo.c_str(), m.id == seleccion)) seleccion = m.id;
            ImGui::PopID();
        }
        ImGui::PopFont();
        ImGui::EndCombo();
    }
    ImGui::PopFont();
    // Also stores the chosen model without a click when the configured one
    // is empty or not listed.
    if (seleccion != entorno.ajustes->ia.modelo) {
        entorno.ajustes->ia.modelo = seleccion;
        avisar_si_no_se_guardo(entorno.compartido, guardar_ajustes(*entorno.ajustes));
        soltar_conversacion(entorno.compartido);
        entorno.compartido.pedir_repintado();
    }
    texto(std::to_string(lista.size()) + " modelos disponibles en su cuenta.", ESTILO_NOTA, color::GRIS);
}

void aviso_modelos(ContextoUi* ui, const PreparacionAsistente& p) {
    Marco::Opciones o;
    o.relleno = color::PANEL;
    o.radio = 4.0f;
    o.margenes = Margenes::simetricas(14.0f, 10.0f);
    o.ancho_contenido = ImGui::GetContentRegionAvail().x - 28.0f;
    Marco marco(o);
    if (p.cargando) {
        ImVec2 inicio = ImGui::GetCursorScreenPos();
        ImVec2 t = medir_texto("Cargando los modelos de su cuenta…", ESTILO_INTRO);
        float alto = std::max(t.y, 14.0f);
        ImGui::SetCursorScreenPos(ImVec2(inicio.x, inicio.y + centrar(alto, 14.0f)));
        if (ui)
            ruedita(color::VERDE, *ui, 14.0f);
        else
            ImGui::Dummy(ImVec2(14.0f, 14.0f));
        ImGui::SetCursorScreenPos(ImVec2(inicio.x + 14.0f + 8.0f, inicio.y + centrar(alto, t.y)));
        texto("Cargando los modelos de su cuenta…", ESTILO_INTRO, color::GRIS);
        if (ui) ui->pedir_repintado_tras(REPINTADO_GIRO);
    } else {
        texto_envuelto("Se elige de la lista del proveedor al validar su API key.", ESTILO_INTRO, color::GRIS,
                       o.ancho_contenido);
    }
    marco.terminar();
}

}  // namespace

std::string llave_enmascarada(std::string_view llave) {
    // The last four characters, not bytes.
    size_t inicio = llave.size();
    for (int n = 0; n < 4 && inicio > 0;) {
        --inicio;
        if ((static_cast<unsigned char>(llave[inicio]) & 0xC0) != 0x80) ++n;
    }
    return std::string(BULLETS) + std::string(llave.substr(inicio));
}

std::string pagina_llave(Proveedor proveedor) {
    return proveedor == Proveedor::DeepSeek ? std::string(BRINVEL_PLATAFORMA_DEEPSEEK_URL) + "/api_keys"
                                            : std::string(BRINVEL_CONSOLA_ANTHROPIC_URL) + "/settings/keys";
}

std::string pista_llave(Proveedor proveedor) { return proveedor == Proveedor::DeepSeek ? "sk-" : "sk-ant-"; }

void ajustes_asistente(const EntornoUi& entorno, MemoriaAsistente& asistente, MemoriaConsola& consola, ContextoUi* ui,
                       const PreparacionAsistente& p) {
    const float ancho = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    EspaciadoTemporal espaciado(ImVec2(ImGui::GetStyle().ItemSpacing.x, ESPACIO));
    AnchoTemporal limite(ancho);

    encabezado_asistente(entorno, asistente);
    texto_envuelto(
        "Le acompaña durante la sesión y maneja la terminal del equipo con su supervisión: las consultas "
        "corren solas y los cambios esperan su aprobación.",
        ESTILO_INTRO, color::GRIS, ancho);
    espacio_vertical(6.0f);
    etiqueta_gris("Proveedor", false);

    std::optional<Proveedor> clic = tarjetas_proveedor(entorno, p.mostrado);
    if (clic && !p.cargando) elegir_proveedor(entorno, asistente, consola, *clic, p.en_captura);

    espacio_vertical(4.0f);
    etiqueta_gris(std::string("API key de ") + nombre_cuenta(p.mostrado), false);
    if (p.llave && !asistente.cambiando_llave)
        fila_llave_guardada(entorno, asistente, consola, p);
    else
        fila_llave_nueva(entorno, asistente, ui, p);
    enlaces_llave(asistente, p);

    espacio_vertical(4.0f);
    etiqueta_gris("Modelo", false);
    const bool configurado = p.mostrado == como_mostrado(entorno.ajustes->ia.proveedor);
    if (configurado && p.lista && asistente.llave_ia)
        lista_modelos(entorno, p);
    else
        aviso_modelos(ui, p);

    if (p.estado.tipo == EstadoModelos::Tipo::Error) texto_envuelto(p.estado.texto, ESTILO_INTRO, color::ROJO, ancho);
    espacio_vertical(6.0f);
    texto_envuelto(
        "La IA trabaja con texto (la terminal). Sólo ve la pantalla si usted le manda una captura o "
        "aprueba cuando la pida (sólo con Claude). Las consultas van directo de este equipo al proveedor; "
        "DALVARO no las recibe.",
        ESTILO_NOTA, color::GRIS, ancho);
    ImGui::EndGroup();
}

void seccion_asistente(const EntornoUi& entorno, MemoriaAsistente& asistente, MemoriaConsola& consola) {
    PreparacionAsistente p = preparar_asistente(entorno, asistente, consola);
    Marco::Opciones o;
    o.relleno = color::FONDO_TENUE;
    o.borde = color::BORDE;
    o.grosor_borde = 1.0f;
    o.radio = 8.0f;
    o.margenes = Margenes::iguales(16.0f);
    o.ancho_contenido = ImGui::GetContentRegionAvail().x - 32.0f;
    Marco marco(o);
    AnchoTemporal limite(o.ancho_contenido);
    ajustes_asistente(entorno, asistente, consola, entorno.compartido.contexto.get(), p);
    marco.terminar();
}

}  // namespace brinvel
