// The embedded fonts over the current toolkit context, with the program's
// text styles and the atlas built, as frames without a renderer need them.
#pragma once

#include "piezas/fuentes.hpp"
#include "piezas/tema.hpp"

#include <imgui.h>

#include <memory>
#include <optional>

namespace prueba {

inline std::unique_ptr<brinvel::Fuentes> fuentes_de_prueba() {
    auto fuentes = std::make_unique<brinvel::Fuentes>(*ImGui::GetIO().Fonts, std::nullopt);
    fuentes->preparar();
    brinvel::estilos_texto(ImGui::GetStyle());
    // The atlas a renderer would upload: frames need it built.
    unsigned char* px;
    int w, h;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    return fuentes;
}

}  // namespace prueba
