#include "ui/archivos.hpp"

#include "base/carpeta.hpp"
#include "base/texto.hpp"
#include "estado/estado.hpp"
#include "piezas/dibujo.hpp"
#include "piezas/tema.hpp"
#include "piezas/widgets.hpp"
#include "plataforma/procesos.hpp"

#include <algorithm>

namespace brinvel {

namespace {

constexpr float ALTO_MAXIMO_LISTA = 110.0f;
const ImVec2 TAMANO_BARRA{200.0f, 10.0f};
constexpr EstiloTexto ESTILO_NOMBRE{13.5f, Familia::Negrita};

void barra_progreso(float p) {
    ImVec2 o = ImGui::GetCursorScreenPos();
    ImGui::Dummy(TAMANO_BARRA);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(o, ImVec2(o.x + TAMANO_BARRA.x, o.y + TAMANO_BARRA.y), color::PANEL, 3.0f);
    if (p > 0.0f) dl->AddRectFilled(o, ImVec2(o.x + TAMANO_BARRA.x * p, o.y + TAMANO_BARRA.y), color::VERDE, 3.0f);
}

void fila_archivo(const Transferencia& t) {
    FilaArchivo f = eleccion_fila(t);
    float alto = ImGui::GetFrameHeight();
    auto en_fila = [&](float h) {
        ImGui::SameLine();
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + centrar(alto, h));
    };
    ImVec2 inicio = ImGui::GetCursorPos();
    ImGui::SetCursorPosY(inicio.y + centrar(alto, medir_texto("Ay", estilo::CUERPO).y));
    texto(t.recibido ? "Recibido" : "Enviado", estilo::CUERPO, color::TEXTO);
    en_fila(0);
    ImGui::SetCursorPosY(inicio.y + centrar(alto, medir_texto("Ay", ESTILO_NOMBRE).y));
    texto(t.nombre, ESTILO_NOMBRE, color::TEXTO);
    switch (f.tipo) {
        case FilaArchivo::Tipo::Error:
            ImGui::SameLine();
            ImGui::SetCursorPosY(inicio.y + centrar(alto, medir_texto("Ay", estilo::CUERPO).y));
            texto(f.texto, estilo::CUERPO, color::ROJO);
            break;
        case FilaArchivo::Tipo::Terminada:
            ImGui::SameLine();
            ImGui::SetCursorPosY(inicio.y + centrar(alto, medir_texto("Ay", estilo::CUERPO).y));
            texto(f.texto, estilo::CUERPO, color::GRIS);
            if (f.abrir) {
                ImGui::SameLine();
                ImGui::SetCursorPosY(inicio.y);
                if (ImGui::SmallButton("Abrir")) abrir_con_sistema(t.ruta->string());
            }
            break;
        case FilaArchivo::Tipo::EnCurso:
            ImGui::SameLine();
            ImGui::SetCursorPosY(inicio.y + centrar(alto, TAMANO_BARRA.y));
            barra_progreso(f.progreso);
            ImGui::SameLine();
            ImGui::SetCursorPosY(inicio.y + centrar(alto, medir_texto("Ay", estilo::CUERPO).y));
            texto(f.texto, estilo::CUERPO, color::GRIS);
            break;
    }
    ImGui::SetCursorPosY(inicio.y + alto + ImGui::GetStyle().ItemSpacing.y);
}

}  // namespace

FilaArchivo eleccion_fila(const Transferencia& t) {
    FilaArchivo f;
    if (t.error) {
        f.tipo = FilaArchivo::Tipo::Error;
        f.texto = *t.error;
    } else if (t.terminado) {
        f.tipo = FilaArchivo::Tipo::Terminada;
        f.texto = tamano_legible(t.tamano);
        f.abrir = t.recibido && t.ruta.has_value();
    } else {
        f.tipo = FilaArchivo::Tipo::EnCurso;
        float p = t.tamano == 0 ? 0.0f : static_cast<float>(t.hecho) / static_cast<float>(t.tamano);
        f.progreso = std::min(p, 1.0f);
        f.texto = tamano_legible(t.hecho) + " de " + tamano_legible(t.tamano);
    }
    return f;
}

void limpiar_terminadas(std::vector<Transferencia>& lista) {
    std::erase_if(lista, [](const Transferencia& t) { return t.terminado; });
}

void lista_archivos(Estado& e, const std::function<std::filesystem::path()>& carpeta) {
    float ancho = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    ImVec2 o = ImGui::GetCursorScreenPos();
    texto("Archivos", ESTILO_NOMBRE, color::TEXTO);
    float alto_titulo = ImGui::GetItemRectSize().y;
    // From the right edge: clear, then open the folder.
    float x = o.x + ancho - 30.0f;
    ImGui::SetCursorScreenPos(ImVec2(x, o.y + centrar(alto_titulo, 30.0f)));
    if (boton_icono_chico(icono::ESCOBA, "Limpiar la lista (los archivos no se borran)"))
        limpiar_terminadas(e.transferencias);
    ImGui::SetCursorScreenPos(ImVec2(x - ImGui::GetStyle().ItemSpacing.x - 30.0f, o.y + centrar(alto_titulo, 30.0f)));
    if (boton_icono_chico(icono::CARPETA, "Abrir la carpeta de recibidos")) {
        std::filesystem::path c = carpeta();
        crear_carpeta(c);
        abrir_con_sistema(c.string());
    }
    ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + std::max(alto_titulo, 30.0f) + ImGui::GetStyle().ItemSpacing.y));
    float alto_fila = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
    float alto = std::min(ALTO_MAXIMO_LISTA, alto_fila * static_cast<float>(e.transferencias.size()));
    ImGui::BeginChild("##transferencias", ImVec2(ancho, alto), false, ImGuiWindowFlags_NoBackground);
    for (size_t i = e.transferencias.size(); i-- > 0;) {
        ImGui::PushID(static_cast<int>(i));
        fila_archivo(e.transferencias[i]);
        ImGui::PopID();
    }
    ImGui::EndChild();
    ImGui::EndGroup();
}

}  // namespace brinvel
