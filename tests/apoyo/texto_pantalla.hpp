// Reads back the text a headless toolkit frame drew: every glyph quad of the
// draw lists is matched to its font glyph by its texture coordinates, so a
// test can find a label's rectangle and colour (to click it, or to check it).
// Glyphs without ink (blanks) are not drawn, so texts are compared without
// them.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace prueba {

struct TextoDibujado {
    ImRect caja;
    ImU32 color = 0;
};

class TextoEnPantalla {
public:
    // Reads the draw data of the last rendered frame.
    TextoEnPantalla() {
        std::map<std::tuple<float, float, float, float>, ImWchar> glifos;
        for (ImFont* f : ImGui::GetIO().Fonts->Fonts)
            for (const ImFontGlyph& g : f->Glyphs)
                if (g.Visible) glifos[{g.U0, g.V0, g.U1, g.V1}] = static_cast<ImWchar>(g.Codepoint);
        ImDrawData* d = ImGui::GetDrawData();
        if (!d) return;
        for (int l = 0; l < d->CmdListsCount; ++l) {
            const ImVector<ImDrawVert>& v = d->CmdLists[l]->VtxBuffer;
            Tira tira;
            for (int i = 0; i + 3 < v.Size;) {
                const ImDrawVert &a = v[i], &b = v[i + 1], &c = v[i + 2], &e = v[i + 3];
                bool quad = a.uv.y == b.uv.y && b.uv.x == c.uv.x && c.uv.y == e.uv.y && e.uv.x == a.uv.x &&
                            a.col == b.col && a.col == c.col && a.col == e.col;
                auto it = quad ? glifos.find({a.uv.x, a.uv.y, c.uv.x, c.uv.y}) : glifos.end();
                if (it == glifos.end()) {
                    ++i;
                    continue;
                }
                tira.texto.push_back(it->second);
                tira.cajas.push_back({ImRect(a.pos, c.pos), a.col});
                i += 4;
            }
            tiras_.push_back(std::move(tira));
        }
    }

    // Every place `buscado` (blanks ignored) was drawn, in drawing order.
    std::vector<TextoDibujado> buscar(std::string_view buscado) const {
        std::u32string aguja;
        for (char32_t c : decodificar(buscado))
            if (c != U' ') aguja.push_back(c);
        std::vector<TextoDibujado> r;
        if (aguja.empty()) return r;
        for (const Tira& t : tiras_) {
            for (size_t p = t.texto.find(aguja); p != std::u32string::npos; p = t.texto.find(aguja, p + 1)) {
                TextoDibujado td{t.cajas[p].caja, t.cajas[p].color};
                for (size_t k = p; k < p + aguja.size(); ++k) td.caja.Add(t.cajas[k].caja);
                r.push_back(td);
            }
        }
        return r;
    }
    std::optional<TextoDibujado> primero(std::string_view buscado) const {
        auto v = buscar(buscado);
        if (v.empty()) return std::nullopt;
        return v.front();
    }
    bool hay(std::string_view buscado) const { return !buscar(buscado).empty(); }

    static std::u32string decodificar(std::string_view s) {
        std::u32string r;
        const char* p = s.data();
        const char* fin = p + s.size();
        while (p < fin) {
            unsigned int c = 0;
            int n = ImTextCharFromUtf8(&c, p, fin);
            if (n <= 0) break;
            r.push_back(c);
            p += n;
        }
        return r;
    }

private:
    struct Tira {
        std::u32string texto;
        std::vector<TextoDibujado> cajas;
    };
    std::vector<Tira> tiras_;
};

}  // namespace prueba
