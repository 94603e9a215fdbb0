// Reads the texts of the last rendered toolkit frame back from its draw
// lists: every glyph quad is recognised by its atlas coordinates, so a test
// can ask where a text was drawn, in which colour and how often.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace prueba {

struct GlifoDibujado {
    char32_t c = 0;
    ImRect caja;
    ImU32 color = 0;
};

struct TextoDibujado {
    ImRect caja;
    ImU32 color = 0;
    ImVec2 centro() const { return caja.GetCenter(); }
};

// The visible glyphs of the last frame in drawing order (blanks draw none).
inline std::vector<GlifoDibujado> glifos_dibujados() {
    std::map<std::pair<float, float>, std::pair<char32_t, std::pair<float, float>>> por_uv;
    for (ImFont* f : ImGui::GetIO().Fonts->Fonts) {
        for (const ImFontGlyph& g : f->Glyphs)
            if (g.Visible) por_uv[{g.U0, g.V0}] = {static_cast<char32_t>(g.Codepoint), {g.U1, g.V1}};
        // The password field draws every character with its fallback glyph.
        if (const ImFontGlyph* g = f->FallbackGlyph; g && g->Visible)
            por_uv.try_emplace({g->U0, g->V0}, static_cast<char32_t>(g->Codepoint), std::pair{g->U1, g->V1});
    }
    std::vector<GlifoDibujado> r;
    ImDrawData* d = ImGui::GetDrawData();
    if (!d) return r;
    for (int l = 0; l < d->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = d->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 3 < v.Size; ++i) {
            auto it = por_uv.find({v[i].uv.x, v[i].uv.y});
            if (it == por_uv.end() || v[i + 2].uv.x != it->second.second.first ||
                v[i + 2].uv.y != it->second.second.second)
                continue;
            r.push_back({it->second.first, ImRect(v[i].pos, v[i + 2].pos), v[i].col});
            i += 3;
        }
    }
    return r;
}

inline std::u32string sin_blancos(std::string_view utf8) {
    std::u32string r;
    std::string s(utf8);
    const char* p = s.c_str();
    const char* fin = p + s.size();
    while (p < fin) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, p, fin);
        if (n <= 0) break;
        p += n;
        if (c != ' ' && c != '\n') r.push_back(static_cast<char32_t>(c));
    }
    return r;
}

// Every place where `texto` (blanks ignored) was drawn in one piece.
inline std::vector<TextoDibujado> buscar_textos(std::string_view texto) {
    std::u32string buscado = sin_blancos(texto);
    std::vector<TextoDibujado> r;
    if (buscado.empty()) return r;
    auto g = glifos_dibujados();
    for (size_t i = 0; i + buscado.size() <= g.size(); ++i) {
        size_t k = 0;
        while (k < buscado.size() && g[i + k].c == buscado[k]) ++k;
        if (k < buscado.size()) continue;
        TextoDibujado t{g[i].caja, g[i].color};
        for (k = 1; k < buscado.size(); ++k) t.caja.Add(g[i + k].caja);
        r.push_back(t);
    }
    return r;
}

inline std::optional<TextoDibujado> buscar_texto(std::string_view texto) {
    auto v = buscar_textos(texto);
    if (v.empty()) return std::nullopt;
    return v.front();
}

inline bool hay_texto(std::string_view texto) { return !buscar_textos(texto).empty(); }

}  // namespace prueba
