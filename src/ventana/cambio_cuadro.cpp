#include "ventana/cambio_cuadro.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace brinvel {

namespace {

static_assert(sizeof(ImDrawVert) == 20, "a vertex must hold no padding to be compared as bytes");
static_assert(sizeof(OrdenDibujo) == 16 + sizeof(ImTextureID) + 16, "a command must hold no padding");

template <class T>
bool mismos_bytes(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

constexpr size_t BLOQUE = 256;  // elements compared at once while looking for a difference

// The first position where two arrays differ; the shorter one's size when
// one begins the other.
template <class T>
size_t primera_diferencia(const std::vector<T>& a, const std::vector<T>& b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n) {
        const size_t m = std::min(BLOQUE, n - i);
        if (std::memcmp(a.data() + i, b.data() + i, m * sizeof(T)) != 0) break;
        i += m;
    }
    while (i < n && std::memcmp(&a[i], &b[i], sizeof(T)) == 0) ++i;
    return i;
}

// How many elements at the ends of two arrays are the same.
template <class T>
size_t sufijo_comun(const std::vector<T>& a, const std::vector<T>& b) {
    const size_t n = std::min(a.size(), b.size());
    const T* fa = a.data() + a.size();
    const T* fb = b.data() + b.size();
    size_t i = 0;
    while (i < n) {
        const size_t m = std::min(BLOQUE, n - i);
        if (std::memcmp(fa - i - m, fb - i - m, m * sizeof(T)) != 0) break;
        i += m;
    }
    while (i < n && std::memcmp(fa - i - 1, fb - i - 1, sizeof(T)) == 0) ++i;
    return i;
}

// A triangle of a list: its command and the position of its first index.
struct Triangulo {
    uint32_t orden, indice;
};

void triangulos(const ListaDibujada& l, std::vector<Triangulo>& salida) {
    salida.clear();
    for (uint32_t o = 0; o < l.ordenes.size(); ++o) {
        const OrdenDibujo& c = l.ordenes[o];
        for (uint32_t k = 0; k + 2 < c.cuenta; k += 3) salida.push_back({o, c.primer_indice + k});
    }
}

const ImDrawVert& vertice(const ListaDibujada& l, const Triangulo& t, unsigned m) {
    return l.vertices[l.ordenes[t.orden].base_vertices + l.indices[t.indice + m]];
}

bool igual(const ListaDibujada& la, const Triangulo& a, const ListaDibujada& lb, const Triangulo& b) {
    const OrdenDibujo &oa = la.ordenes[a.orden], &ob = lb.ordenes[b.orden];
    if (std::memcmp(&oa.recorte, &ob.recorte, sizeof oa.recorte) != 0 || oa.textura != ob.textura) return false;
    for (unsigned m = 0; m < 3; ++m)
        if (std::memcmp(&vertice(la, a, m), &vertice(lb, b, m), sizeof(ImDrawVert)) != 0) return false;
    return true;
}

void unir(std::optional<ImVec4>& area, const ImVec4& r) {
    if (!area) {
        area = r;
        return;
    }
    area->x = std::min(area->x, r.x);
    area->y = std::min(area->y, r.y);
    area->z = std::max(area->z, r.z);
    area->w = std::max(area->w, r.w);
}

// Grows `area` by the part of the triangle its clip rectangle lets show.
void sumar(std::optional<ImVec4>& area, const ListaDibujada& l, const Triangulo& t) {
    const ImVec2 a = vertice(l, t, 0).pos, b = vertice(l, t, 1).pos, c = vertice(l, t, 2).pos;
    const ImVec4& recorte = l.ordenes[t.orden].recorte;
    ImVec4 r(std::max(std::min({a.x, b.x, c.x}), recorte.x), std::max(std::min({a.y, b.y, c.y}), recorte.y),
             std::min(std::max({a.x, b.x, c.x}), recorte.z), std::min(std::max({a.y, b.y, c.y}), recorte.w));
    if (r.x < r.z && r.y < r.w) unir(area, r);
}

size_t vertice_de(const ListaDibujada& l, const Triangulo& t, unsigned m) {
    return l.ordenes[t.orden].base_vertices + l.indices[t.indice + m];
}

// Equal without comparing vertices: both triangles read vertices `salto`
// places apart, in a stretch [desde, hasta) of `la` known to match `lb` there.
bool igual_por_posicion(const ListaDibujada& la, const Triangulo& a, const ListaDibujada& lb, const Triangulo& b,
                        ptrdiff_t salto, size_t desde, size_t hasta) {
    const OrdenDibujo &oa = la.ordenes[a.orden], &ob = lb.ordenes[b.orden];
    if (std::memcmp(&oa.recorte, &ob.recorte, sizeof oa.recorte) != 0 || oa.textura != ob.textura) return false;
    for (unsigned m = 0; m < 3; ++m) {
        const size_t va = vertice_de(la, a, m);
        const auto vb = static_cast<ptrdiff_t>(vertice_de(lb, b, m));
        if (va < desde || va >= hasta || vb - static_cast<ptrdiff_t>(va) != salto) return false;
    }
    return true;
}

// The triangles of two versions of one list that differ, kept from both ends.
// The vertices the two versions share at their start, and at their end, are
// found as bytes: a triangle that reads only those, at the same places, needs
// no comparing of its own. So a list whose shapes change colour, or gain or
// lose a shape, is mostly passed over by position.
void comparar(const ListaDibujada& la, const ListaDibujada& lb, std::optional<ImVec4>& area) {
    if (mismos_bytes(la.ordenes, lb.ordenes) && mismos_bytes(la.indices, lb.indices) &&
        mismos_bytes(la.vertices, lb.vertices))
        return;
    thread_local std::vector<Triangulo> a, b;
    triangulos(la, a);
    triangulos(lb, b);
    const size_t menor = std::min(a.size(), b.size());
    const size_t inicio_comun = primera_diferencia(la.vertices, lb.vertices);
    size_t cabeza = 0;
    while (cabeza < menor && (igual_por_posicion(la, a[cabeza], lb, b[cabeza], 0, 0, inicio_comun) ||
                              igual(la, a[cabeza], lb, b[cabeza])))
        ++cabeza;
    const size_t final_comun = sufijo_comun(la.vertices, lb.vertices);
    const ptrdiff_t salto = static_cast<ptrdiff_t>(lb.vertices.size()) - static_cast<ptrdiff_t>(la.vertices.size());
    size_t cola = 0;
    while (cola < menor - cabeza) {
        const Triangulo &ta = a[a.size() - 1 - cola], &tb = b[b.size() - 1 - cola];
        if (!igual_por_posicion(la, ta, lb, tb, salto, la.vertices.size() - final_comun, la.vertices.size()) &&
            !igual(la, ta, lb, tb))
            break;
        ++cola;
    }
    for (size_t k = cabeza; k < a.size() - cola; ++k) sumar(area, la, a[k]);
    for (size_t k = cabeza; k < b.size() - cola; ++k) sumar(area, lb, b[k]);
}

const ListaDibujada NINGUNA;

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
        ListaDibujada& salida = f.listas[static_cast<size_t>(i)];
        salida.vertices.assign(l.VtxBuffer.begin(), l.VtxBuffer.end());
        salida.indices.assign(l.IdxBuffer.begin(), l.IdxBuffer.end());
        salida.ordenes.clear();
        for (const ImDrawCmd& c : l.CmdBuffer) {
            if (c.UserCallback) {
                f.comparable = false;
                continue;
            }
            // Out-of-range commands are not drawn from; never read past the buffers.
            if (c.IdxOffset + c.ElemCount > static_cast<unsigned>(l.IdxBuffer.Size)) {
                f.comparable = false;
                continue;
            }
            salida.ordenes.push_back(OrdenDibujo{c.ClipRect, c.TextureId, c.IdxOffset, c.ElemCount, c.VtxOffset});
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
    for (size_t i = 0; i < listas; ++i)
        comparar(i < antes.listas.size() ? antes.listas[i] : NINGUNA,
                 i < ahora.listas.size() ? ahora.listas[i] : NINGUNA, area);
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

namespace {

// A texel rectangle of one texture, in texture coordinates (0..1).
struct ZonaUv {
    ImTextureID textura;
    float u0, v0, u1, v1;
};

// Each zone's texels, a texel wider each side.
std::vector<ZonaUv> zonas_uv(const std::vector<ZonaTextura>& zonas) {
    std::vector<ZonaUv> r;
    for (const ZonaTextura& z : zonas) {
        if (z.ancho == 0 || z.alto == 0 || z.x0 >= z.x1 || z.y0 >= z.y1) continue;
        const float w = static_cast<float>(z.ancho), h = static_cast<float>(z.alto);
        r.push_back({reinterpret_cast<ImTextureID>(z.id), std::max(static_cast<float>(z.x0) - 1.0f, 0.0f) / w,
                     std::max(static_cast<float>(z.y0) - 1.0f, 0.0f) / h,
                     std::min(static_cast<float>(z.x1) + 1.0f, w) / w,
                     std::min(static_cast<float>(z.y1) + 1.0f, h) / h});
    }
    return r;
}

// The span of positions that shows the span [t0, t1] of texture coordinates,
// along one axis of a triangle whose corners go from (p, t) to (q, s).
bool tramo(float p, float q, float t, float s, float t0, float t1, float& a, float& b) {
    if (p == q || t == s) return false;
    if (p > q) {
        std::swap(p, q);
        std::swap(t, s);
    }
    const float lo = std::max(t0, std::min(t, s)), hi = std::min(t1, std::max(t, s));
    if (lo >= hi) return false;
    const float f0 = (lo - t) / (s - t), f1 = (hi - t) / (s - t);
    a = p + std::min(f0, f1) * (q - p);
    b = p + std::max(f0, f1) * (q - p);
    return true;
}

}  // namespace

std::vector<ImVec4> areas_de_texturas(const FotoCuadro& foto, const std::vector<ZonaTextura>& zonas) {
    const std::vector<ZonaUv> uv = zonas_uv(zonas);
    std::vector<std::optional<ImVec4>> por_zona(uv.size());
    if (uv.empty()) return {};
    for (const ListaDibujada& l : foto.listas) {
        for (const OrdenDibujo& o : l.ordenes) {
            if (std::none_of(uv.begin(), uv.end(), [&](const ZonaUv& u) { return u.textura == o.textura; })) continue;
            for (uint32_t k = 0; k + 2 < o.cuenta; k += 3) {
                const ImDrawVert* v[3];
                for (unsigned m = 0; m < 3; ++m)
                    v[m] = &l.vertices[o.base_vertices + l.indices[o.primer_indice + k + m]];
                // The corners farthest apart on each axis carry that axis's mapping.
                auto extremos = [&](auto eje) {
                    unsigned a = 0, b = 0;
                    for (unsigned m = 1; m < 3; ++m) {
                        if (eje(v[m]->pos) < eje(v[a]->pos)) a = m;
                        if (eje(v[m]->pos) > eje(v[b]->pos)) b = m;
                    }
                    return std::pair{a, b};
                };
                const auto [xa, xb] = extremos([](const ImVec2& p) { return p.x; });
                const auto [ya, yb] = extremos([](const ImVec2& p) { return p.y; });
                for (size_t z = 0; z < uv.size(); ++z) {
                    if (uv[z].textura != o.textura) continue;
                    ImVec4 r;
                    if (!tramo(v[xa]->pos.x, v[xb]->pos.x, v[xa]->uv.x, v[xb]->uv.x, uv[z].u0, uv[z].u1, r.x, r.z) ||
                        !tramo(v[ya]->pos.y, v[yb]->pos.y, v[ya]->uv.y, v[yb]->uv.y, uv[z].v0, uv[z].v1, r.y, r.w))
                        continue;
                    r.x = std::max(std::floor(r.x), o.recorte.x);
                    r.y = std::max(std::floor(r.y), o.recorte.y);
                    r.z = std::min(std::ceil(r.z), o.recorte.z);
                    r.w = std::min(std::ceil(r.w), o.recorte.w);
                    if (r.x < r.z && r.y < r.w) unir(por_zona[z], r);
                }
            }
        }
    }
    std::vector<ImVec4> areas;
    for (const auto& a : por_zona)
        if (a) areas.push_back(*a);
    return areas;
}

}  // namespace brinvel
