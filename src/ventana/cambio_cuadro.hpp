// What a frame changes on screen, told from the toolkit's draw data: each draw
// list as its sequence of triangles (vertices, clip rectangle, texture) is
// compared with the previous frame's from both ends, and only what lies
// between the common head and the common tail needs painting again. A list
// whose buffers are the same bytes as before is passed over whole. The
// contents of textures are not seen in the draw data: the caller tells which
// texels changed, and where the frame shows them is painted again.
#pragma once

#include "ventana/texturas_diferidas.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace brinvel {

// One draw command as it paints. Every byte is a field (no padding), so
// commands compare as bytes.
struct OrdenDibujo {
    ImVec4 recorte;  // clip rectangle, toolkit coordinates
    ImTextureID textura;
    uint32_t primer_indice;  // into the list's indices
    uint32_t cuenta;         // of indices
    uint32_t base_vertices;  // added to each index
    uint32_t relleno = 0;
};

// One draw list as it was drawn: its buffers, copied as they are.
struct ListaDibujada {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;
    std::vector<OrdenDibujo> ordenes;
};

// One frame as it was drawn.
struct FotoCuadro {
    std::vector<ListaDibujada> listas;
    ImVec2 origen{0, 0}, tamano{0, 0}, escala{1, 1};
    bool comparable = false;  // false: empty, or holds drawing callbacks
};

// Writes the frame into `foto`, reusing its memory.
void fotografiar(const ImDrawData& datos, FotoCuadro& foto);
FotoCuadro fotografiar(const ImDrawData& datos);

// The rectangle (x0, y0, x1, y1 in toolkit coordinates) whose pixels differ
// between two frames; nothing when both show the same picture. Frames that
// cannot be compared give the whole display.
std::optional<ImVec4> area_cambiada(const FotoCuadro& antes, const FotoCuadro& ahora);

// Where the frame shows the texels of each of `zonas` (a texel beyond each
// side too: filtering blends neighbours), clipped as drawn: one rectangle per
// zone that some draw command shows, in order. Zones apart stay apart, so two
// small changes far from each other do not become the large rectangle
// between them. Images are taken as drawn upright, as the toolkit does.
std::vector<ImVec4> areas_de_texturas(const FotoCuadro& foto, const std::vector<ZonaTextura>& zonas);

// The whole display of a frame.
ImVec4 area_completa(const FotoCuadro& foto);

}  // namespace brinvel
