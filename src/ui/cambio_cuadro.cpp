#include "ui/cambio_cuadro.hpp"

#include <algorithm>
#include <cstring>

namespace brinvel {

namespace {

static_assert(sizeof(ImDrawVert) == 20 && sizeof(TrianguloDibujado) == 8 + 16 + 60 + 4,
              "a triangle must hold no padding to be compared as bytes");

bool igual(const TrianguloDibujado& a, const TrianguloDibujado& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Grows `area` by the part of the triangle its clip rectangle lets show.
void sumar(std::optional<ImVec4>& area, const TrianguloDibujado& t) {
    ImVec4 r(std::min({t.v[0].pos.x, t.v[1].pos.x, t.v[2].pos.x}), std::min({t.v[0].pos.y, t.v[1].pos.y, t.v[2].pos.y}),
             std::max({t.v[0].pos.x, t.v[1].pos.x, t.v[2].pos.x}), std::max({t.v[0].pos.y, t.v[1].pos.y, t.v[2].pos.y}));
    r.x = std::max(r.x, t.recorte.x);
    r.y = std::max(r.y, t.recorte.y);
    r.z = std::min(r.z, t.recorte.z);
    r.w = std::min(r.w, t.recorte.w);
    if (!(r.x < r.z && r.y < r.w)) return;
    if (!area) {
        area = r;
        return;
    }
    area->x = std::min(area->x, r.x);
    area->y = std::min(area->y, r.y);
    area->z = std::max(area->z, r.z);
    area->w = std::max(area->w, r.w);
}

const std::vector<TrianguloDibujado> NINGUNO;

}  // namespace

FotoCuadro fotografiar(const ImDrawData& datos) {
    FotoCuadro f;
    fotografiar(datos, f);
    return f;
}

void fotografiar(const ImDrawData& datos, FotoCuadro& f) {
    f.origen = datos.DisplayPos;
    f.tamano = datos.DisplaySize;
    f.escala = datos.FramebufferScale;
    f.comparable = datos.Valid;
    f.listas.resize(static_cast<size_t>(std::max(datos.CmdListsCount, 0)));
    for (int i = 0; i < datos.CmdListsCount; ++i) {
        const ImDrawList& l = *datos.CmdLists[i];
        std::vector<TrianguloDibujado>& salida = f.listas[static_cast<size_t>(i)];
        salida.clear();
        salida.reserve(static_cast<size_t>(l.IdxBuffer.Size / 3));
        for (const ImDrawCmd& c : l.CmdBuffer) {
            if (c.UserCallback) {
                f.comparable = false;
                continue;
            }
            for (unsigned k = 0; k + 2 < c.ElemCount; k += 3) {
                TrianguloDibujado t;
                for (unsigned m = 0; m < 3; ++m) {
                    const unsigned indice = c.VtxOffset + l.IdxBuffer[static_cast<int>(c.IdxOffset + k + m)];
                    t.v[m] = l.VtxBuffer[static_cast<int>(indice)];
                }
                t.recorte = c.ClipRect;
                t.textura = c.TextureId;
                salida.push_back(t);
            }
        }
    }
}

ImVec4 area_completa(const FotoCuadro& foto) {
    return ImVec4(foto.origen.x, foto.origen.y, foto.origen.x + foto.tamano.x, foto.origen.y + foto.tamano.y);
}

std::optional<ImVec4> area_cambiada(const FotoCuadro& antes, const FotoCuadro& ahora) {
    if (!antes.comparable || !ahora.comparable || antes.origen.x != ahora.origen.x ||
        antes.origen.y != ahora.origen.y || antes.tamano.x != ahora.tamano.x || antes.tamano.y != ahora.tamano.y ||
        antes.escala.x != ahora.escala.x || antes.escala.y != ahora.escala.y)
        return area_completa(ahora);
    std::optional<ImVec4> area;
    const size_t listas = std::max(antes.listas.size(), ahora.listas.size());
    for (size_t i = 0; i < listas; ++i) {
        const auto& a = i < antes.listas.size() ? antes.listas[i] : NINGUNO;
        const auto& b = i < ahora.listas.size() ? ahora.listas[i] : NINGUNO;
        const size_t menor = std::min(a.size(), b.size());
        size_t cabeza = 0;
        while (cabeza < menor && igual(a[cabeza], b[cabeza])) ++cabeza;
        size_t cola = 0;
        while (cola < menor - cabeza && igual(a[a.size() - 1 - cola], b[b.size() - 1 - cola])) ++cola;
        for (size_t k = cabeza; k < a.size() - cola; ++k) sumar(area, a[k]);
        for (size_t k = cabeza; k < b.size() - cola; ++k) sumar(area, b[k]);
    }
    if (!area) return std::nullopt;
    // Nothing outside the display is ever painted.
    const ImVec4 todo = area_completa(ahora);
    area->x = std::max(area->x, todo.x);
    area->y = std::max(area->y, todo.y);
    area->z = std::min(area->z, todo.z);
    area->w = std::min(area->w, todo.w);
    if (!(area->x < area->z && area->y < area->w)) return std::nullopt;
    return area;
}

}  // namespace brinvel
