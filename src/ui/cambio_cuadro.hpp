// What a frame changes on screen, told from the toolkit's draw data: each draw
// list as its sequence of triangles (vertices, clip rectangle, texture) is
// compared with the previous frame's from both ends, and only what lies
// between the common head and the common tail needs painting again. The
// contents of textures are not seen here: the caller repaints everything when
// a texture changes.
#pragma once

#include <imgui.h>

#include <optional>
#include <vector>

namespace brinvel {

struct TrianguloDibujado {
    ImDrawVert v[3];
    ImVec4 recorte;  // clip rectangle, toolkit coordinates
    ImTextureID textura;
};

// One frame as it was drawn.
struct FotoCuadro {
    std::vector<std::vector<TrianguloDibujado>> listas;
    ImVec2 origen{0, 0}, tamano{0, 0}, escala{1, 1};
    bool comparable = false;  // false: empty, or holds drawing callbacks
};

FotoCuadro fotografiar(const ImDrawData& datos);

// The rectangle (x0, y0, x1, y1 in toolkit coordinates) whose pixels differ
// between two frames; nothing when both show the same picture. Frames that
// cannot be compared give the whole display.
std::optional<ImVec4> area_cambiada(const FotoCuadro& antes, const FotoCuadro& ahora);

// The whole display of a frame.
ImVec4 area_completa(const FotoCuadro& foto);

}  // namespace brinvel
