#include "ventana/presentador.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

namespace brinvel {

namespace {

// The pixels in toolkit coordinates.
ImVec4 en_puntos(const ImDrawData& d, const AreaPixeles& p) {
    return ImVec4(d.DisplayPos.x + p.x0 / d.FramebufferScale.x, d.DisplayPos.y + p.y0 / d.FramebufferScale.y,
                  d.DisplayPos.x + p.x1 / d.FramebufferScale.x, d.DisplayPos.y + p.y1 / d.FramebufferScale.y);
}

long superficie(const AreaPixeles& a) { return long{a.x1 - a.x0} * (a.y1 - a.y0); }

bool contiene(const ImVec4& a, const ImVec4& b) { return a.x <= b.x && a.y <= b.y && a.z >= b.z && a.w >= b.w; }

// The rectangle two triangles (six indices from `primero`) fill, when they
// are the two halves of an upright rectangle drawn with no transparency.
std::optional<ImVec4> rectangulo_opaco(const ImDrawList& l, const ImDrawCmd& c, unsigned primero) {
    ImVec2 v[6];
    for (unsigned k = 0; k < 6; ++k) {
        const ImDrawIdx i = l.IdxBuffer[static_cast<int>(c.IdxOffset + primero + k)];
        const ImDrawVert& x = l.VtxBuffer[static_cast<int>(c.VtxOffset + i)];
        if ((x.col & IM_COL32_A_MASK) != IM_COL32_A_MASK) return std::nullopt;
        v[k] = x.pos;
    }
    ImVec4 r(v[0].x, v[0].y, v[0].x, v[0].y);
    for (const ImVec2& p : v)
        r = ImVec4(std::min(r.x, p.x), std::min(r.y, p.y), std::max(r.z, p.x), std::max(r.w, p.y));
    if (!(r.x < r.z && r.y < r.w)) return std::nullopt;
    // Corners as bits (right = 1, bottom = 2); each triangle has three
    // distinct ones, and the one each lacks must be opposite the other's.
    int falta[2];
    for (int t = 0; t < 2; ++t) {
        unsigned vistas = 0;
        for (int k = 0; k < 3; ++k) {
            const ImVec2& p = v[t * 3 + k];
            if ((p.x != r.x && p.x != r.z) || (p.y != r.y && p.y != r.w)) return std::nullopt;
            vistas |= 1u << ((p.x == r.z ? 1 : 0) | (p.y == r.w ? 2 : 0));
        }
        if (std::popcount(vistas) != 3) return std::nullopt;
        falta[t] = std::countr_zero(~vistas & 0xfu);
    }
    if ((falta[0] ^ falta[1]) != 3) return std::nullopt;
    return r;
}

}  // namespace

AreaPixeles a_pixeles(const ImVec4& area, const ImDrawData& d, int ancho, int alto, int margen) {
    const float sx = d.FramebufferScale.x, sy = d.FramebufferScale.y;
    AreaPixeles p;
    p.x0 = std::clamp(static_cast<int>(std::floor((area.x - d.DisplayPos.x) * sx)) - margen, 0, ancho);
    p.y0 = std::clamp(static_cast<int>(std::floor((area.y - d.DisplayPos.y) * sy)) - margen, 0, alto);
    p.x1 = std::clamp(static_cast<int>(std::ceil((area.z - d.DisplayPos.x) * sx)) + margen, p.x0, ancho);
    p.y1 = std::clamp(static_cast<int>(std::ceil((area.w - d.DisplayPos.y) * sy)) + margen, p.y0, alto);
    return p;
}

AreaPixeles unir(const AreaPixeles& a, const AreaPixeles& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

void juntar_partes(std::vector<AreaPixeles>& partes) {
    std::erase_if(partes, [](const AreaPixeles& a) { return a.x0 >= a.x1 || a.y0 >= a.y1; });
    // One pass over the parts, each joined to the first kept one that takes
    // it cheaply, until a pass joins nothing.
    for (bool junto = true; junto && partes.size() > 1;) {
        junto = false;
        std::vector<AreaPixeles> quedan;
        for (const AreaPixeles& a : partes) {
            auto q = std::find_if(quedan.begin(), quedan.end(), [&](const AreaPixeles& b) {
                return superficie(unir(a, b)) <= superficie(a) + superficie(b) + PIXELES_POR_PASADA;
            });
            if (q == quedan.end()) {
                quedan.push_back(a);
            } else {
                *q = unir(*q, a);
                junto = true;
            }
        }
        partes = std::move(quedan);
    }
    if (partes.size() > MAXIMO_PARTES) {
        AreaPixeles todo = partes.front();
        for (const AreaPixeles& a : partes) todo = unir(todo, a);
        partes.assign(1, todo);
    }
}

void ReservaDibujo::guardar(const ImDrawData& d) {
    listas_.resize(static_cast<size_t>(d.CmdListsCount));
    for (int i = 0; i < d.CmdListsCount; ++i) {
        Lista& l = listas_[static_cast<size_t>(i)];
        l.lista = d.CmdLists[i];
        l.ordenes = l.lista->CmdBuffer;
        l.indices = l.lista->IdxBuffer;
    }
}

void ReservaDibujo::restaurar(ImDrawData& d) const {
    d.CmdListsCount = static_cast<int>(listas_.size());
    for (size_t i = 0; i < listas_.size(); ++i) {
        const Lista& l = listas_[i];
        d.CmdLists[i] = l.lista;
        l.lista->CmdBuffer = l.ordenes;
        l.lista->IdxBuffer = l.indices;
    }
}

void recortar_a(ImDrawData& d, const AreaPixeles& p) {
    const ImVec4 r = en_puntos(d, p);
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

bool quitar_lo_tapado(ImDrawData& d, const AreaPixeles& p, std::span<const uintptr_t> opacas) {
    if (opacas.empty() || p.x0 >= p.x1 || p.y0 >= p.y1) return false;
    const ImVec4 r = en_puntos(d, p);
    // The last such rectangle in drawing order: list, command, first index.
    int lista = -1, orden = -1;
    unsigned desde = 0;
    for (int i = 0; i < d.CmdListsCount; ++i) {
        const ImDrawList& l = *d.CmdLists[i];
        for (int j = 0; j < l.CmdBuffer.Size; ++j) {
            const ImDrawCmd& c = l.CmdBuffer[j];
            const auto id = reinterpret_cast<uintptr_t>(c.TextureId);
            if (c.UserCallback || !contiene(c.ClipRect, r) ||
                std::find(opacas.begin(), opacas.end(), id) == opacas.end())
                continue;
            for (unsigned k = 0; k + 6 <= c.ElemCount; k += 6)
                if (auto t = rectangulo_opaco(l, c, k); t && contiene(*t, r)) {
                    lista = i;
                    orden = j;
                    desde = k;
                }
        }
    }
    if (lista < 0) return false;
    int quedan_listas = 0;
    for (int i = 0; i < d.CmdListsCount; ++i) {
        ImDrawList& l = *d.CmdLists[i];
        bool pinta = false;
        for (int j = 0; j < l.CmdBuffer.Size; ++j) {
            ImDrawCmd& c = l.CmdBuffer[j];
            if (c.UserCallback) {
                pinta = true;
                continue;
            }
            if (i < lista || (i == lista && j < orden)) {
                c.ElemCount = 0;
            } else if (i == lista && j == orden) {
                c.IdxOffset += desde;
                c.ElemCount -= desde;
            }
            pinta = pinta || c.ElemCount > 0;
        }
        if (pinta) d.CmdLists[quedan_listas++] = &l;
    }
    d.CmdListsCount = quedan_listas;
    return true;
}

}  // namespace brinvel
