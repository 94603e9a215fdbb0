// What a frame changes on screen, told from the toolkit's draw data: each draw
// list as its sequence of triangles (vertices, clip rectangle, texture) is
// compared with the previous frame's from both ends, and only what lies
// between the common head and the common tail needs painting again. The
// contents of textures are not seen here: the caller repaints everything when
// a texture changes.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace brinvel {

// Every byte is a field (no padding), so triangles compare as bytes.
struct TrianguloDibujado {
    ImTextureID textura;
    ImVec4 recorte;  // clip rectangle, toolkit coordinates
    ImDrawVert v[3];
    uint32_t relleno = 0;
};

// One frame as it was drawn.
struct FotoCuadro {
    std::vector<std::vector<TrianguloDibujado>> listas;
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

// The whole display of a frame.
ImVec4 area_completa(const FotoCuadro& foto);

}  // namespace brinvel
