#include "ventana/presentador.hpp"

#include <algorithm>
#include <cmath>

namespace brinvel {

namespace {

// Pixels added around a changed area: antialiased edges reach past their shapes.
constexpr int MARGEN_AREA = 1;

}  // namespace

AreaPixeles a_pixeles(const ImVec4& area, const ImDrawData& d, int ancho, int alto) {
    const float sx = d.FramebufferScale.x, sy = d.FramebufferScale.y;
    AreaPixeles p;
    p.x0 = std::clamp(static_cast<int>(std::floor((area.x - d.DisplayPos.x) * sx)) - MARGEN_AREA, 0, ancho);
    p.y0 = std::clamp(static_cast<int>(std::floor((area.y - d.DisplayPos.y) * sy)) - MARGEN_AREA, 0, alto);
    p.x1 = std::clamp(static_cast<int>(std::ceil((area.z - d.DisplayPos.x) * sx)) + MARGEN_AREA, p.x0, ancho);
    p.y1 = std::clamp(static_cast<int>(std::ceil((area.w - d.DisplayPos.y) * sy)) + MARGEN_AREA, p.y0, alto);
    return p;
}

void recortar_a(ImDrawData& d, const AreaPixeles& p) {
    const ImVec4 r(d.DisplayPos.x + p.x0 / d.FramebufferScale.x, d.DisplayPos.y + p.y0 / d.FramebufferScale.y,
                   d.DisplayPos.x + p.x1 / d.FramebufferScale.x, d.DisplayPos.y + p.y1 / d.FramebufferScale.y);
    int quedan_listas = 0;
    for (int i = 0; i < d.CmdListsCount; ++i) {
        ImDrawList& l = *d.CmdLists[i];
        bool pinta = false;
        for (ImDrawCmd& c : l.CmdBuffer) {
            c.ClipRect.x = std::max(c.ClipRect.x, r.x);
            c.ClipRect.y = std::max(c.ClipRect.y, r.y);
            c.ClipRect.z = std::min(c.ClipRect.z, r.z);
            c.ClipRect.w = std::min(c.ClipRect.w, r.w);
            if (c.UserCallback) {
                pinta = true;
                continue;
            }
            if (!(c.ClipRect.x < c.ClipRect.z && c.ClipRect.y < c.ClipRect.w)) {
                c.ElemCount = 0;
                continue;
            }
            ImDrawIdx* idx = l.IdxBuffer.Data + c.IdxOffset;
            const ImDrawVert* vtx = l.VtxBuffer.Data + c.VtxOffset;
            unsigned quedan = 0;
            for (unsigned k = 0; k + 2 < c.ElemCount; k += 3) {
                const ImVec2 a = vtx[idx[k]].pos, b = vtx[idx[k + 1]].pos, e = vtx[idx[k + 2]].pos;
                if (std::max({a.x, b.x, e.x}) < c.ClipRect.x || std::min({a.x, b.x, e.x}) > c.ClipRect.z ||
                    std::max({a.y, b.y, e.y}) < c.ClipRect.y || std::min({a.y, b.y, e.y}) > c.ClipRect.w)
                    continue;
                idx[quedan] = idx[k];
                idx[quedan + 1] = idx[k + 1];
                idx[quedan + 2] = idx[k + 2];
                quedan += 3;
            }
            c.ElemCount = quedan;
            pinta = pinta || quedan > 0;
        }
        if (pinta) d.CmdLists[quedan_listas++] = &l;
    }
    d.CmdListsCount = quedan_listas;
}

}  // namespace brinvel
