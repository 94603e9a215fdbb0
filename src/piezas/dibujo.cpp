#include "piezas/dibujo.hpp"

#include "piezas/fuentes.hpp"

#include <algorithm>
#include <cmath>

namespace brinvel {

ImFont* fuente_de(EstiloTexto e) {
    if (Fuentes* f = Fuentes::actuales()) return f->fuente(e);
    return ImGui::GetFont();
}

namespace {

// Scale from the baked size to the wanted one (1 once the size is baked).
float escala(ImFont* f, float tamano) { return f->FontSize > 0 ? tamano / f->FontSize : 1.0f; }

template <class F>
void por_caracter(std::string_view s, F&& f) {
    const char* p = s.data();
    const char* fin = s.data() + s.size();
    while (p < fin) {
        unsigned int c = 0;
        int n = ImTextCharFromUtf8(&c, p, fin);
        if (n <= 0) break;
        p += n;
        f(static_cast<ImWchar>(c));
    }
}

}  // namespace

ImVec2 medir_texto(std::string_view s, EstiloTexto e, float espaciado) {
    ImFont* f = fuente_de(e);
    float k = escala(f, e.tamano);
    if (espaciado == 0.0f) {
        ImVec2 t = f->CalcTextSizeA(f->FontSize, FLT_MAX, 0.0f, s.data(), s.data() + s.size());
        return ImVec2(t.x * k, f->FontSize * k);
    }
    float ancho = 0;
    int n = 0;
    por_caracter(s, [&](ImWchar c) {
        ancho += f->GetCharAdvance(c) * k;
        ++n;
    });
    if (n > 1) ancho += espaciado * static_cast<float>(n - 1);
    return ImVec2(ancho, f->FontSize * k);
}

void pintar_texto(ImDrawList* dl, ImVec2 pos, std::string_view s, EstiloTexto e, ImU32 color, float espaciado) {
    ImFont* f = fuente_de(e);
    float tamano = f->FontSize > 0 ? e.tamano : ImGui::GetFontSize();
    if (espaciado == 0.0f) {
        dl->AddText(f, tamano, pos, color, s.data(), s.data() + s.size());
        return;
    }
    float k = escala(f, e.tamano);
    float x = pos.x;
    por_caracter(s, [&](ImWchar c) {
        f->RenderChar(dl, tamano, ImVec2(std::floor(x + 0.5f), pos.y), color, c);
        x += f->GetCharAdvance(c) * k + espaciado;
    });
}

void texto(std::string_view s, EstiloTexto e, ImU32 color, float espaciado) {
    ImVec2 t = medir_texto(s, e, espaciado);
    ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::ItemSize(t);
    ImRect bb(pos, ImVec2(pos.x + t.x, pos.y + t.y));
    if (!ImGui::ItemAdd(bb, 0)) return;
    pintar_texto(ImGui::GetWindowDrawList(), pos, s, e, color, espaciado);
}

std::string cortar_a_ancho(const std::string& s, EstiloTexto e, float ancho) {
    if (medir_texto(s, e).x <= ancho) return s;
    std::string r = s;
    while (!r.empty()) {
        // Drop one whole UTF-8 character.
        size_t i = r.size() - 1;
        while (i > 0 && (static_cast<unsigned char>(r[i]) & 0xC0) == 0x80) --i;
        r.erase(i);
        if (medir_texto(r + "…", e).x <= ancho) return r + "…";
    }
    return "";
}

void texto_envuelto(std::string_view s, EstiloTexto e, ImU32 color, float ancho) {
    ImFont* f = fuente_de(e);
    ImGui::PushFont(f);
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    float x = ImGui::GetCursorPosX();
    ImGui::PushTextWrapPos(x + ancho);
    std::string copia(s);
    ImGui::TextUnformatted(copia.c_str(), copia.c_str() + copia.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void espacio_vertical(float alto) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    w->DC.CursorPos.y += alto;
    w->DC.CursorMaxPos.y = std::max(w->DC.CursorMaxPos.y, w->DC.CursorPos.y);
}

EspaciadoTemporal::EspaciadoTemporal(ImVec2 espaciado) { ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, espaciado); }
EspaciadoTemporal::~EspaciadoTemporal() { ImGui::PopStyleVar(); }

namespace {

// Whether the framebuffer has a whole number of pixels per point on each
// axis: clip rectangles on whole points then fall on whole pixels, and
// neighbouring ones neither overlap nor leave a gap.
bool pixeles_enteros() {
    const ImVec2 e = ImGui::GetIO().DisplayFramebufferScale;
    return e.x >= 1 && e.y >= 1 && e.x == std::floor(e.x) && e.y == std::floor(e.y);
}

// Draws `dibujar` where it lies outside `dentro`: clipped to the four bands
// of `fuera` around it, so no pixel inside `dentro` is shaded.
template <class F>
void dibujar_alrededor(ImDrawList* dl, const ImRect& fuera, const ImRect& dentro, F&& dibujar) {
    const ImRect bandas[] = {
        {fuera.Min.x, fuera.Min.y, fuera.Max.x, dentro.Min.y},
        {fuera.Min.x, dentro.Max.y, fuera.Max.x, fuera.Max.y},
        {fuera.Min.x, dentro.Min.y, dentro.Min.x, dentro.Max.y},
        {dentro.Max.x, dentro.Min.y, fuera.Max.x, dentro.Max.y},
    };
    for (const ImRect& b : bandas) {
        if (b.Min.x >= b.Max.x || b.Min.y >= b.Max.y) continue;
        dl->PushClipRect(b.Min, b.Max, true);
        dibujar();
        dl->PopClipRect();
    }
}

}  // namespace

void pintar_sombra(ImDrawList* dl, const ImRect& r, float radio, const Sombra& s, bool opaco) {
    if (s.color == 0 || s.difuminado <= 0) return;
    // What the opaque rectangle surely covers (itself less its corners), on
    // whole points: the shadow is not painted there, where it cannot show and
    // software GL would pay for every layer's every pixel.
    const ImRect tapado(std::ceil(r.Min.x + radio), std::ceil(r.Min.y + radio), std::floor(r.Max.x - radio),
                        std::floor(r.Max.y - radio));
    const bool alrededor = opaco && tapado.Min.x < tapado.Max.x && tapado.Min.y < tapado.Max.y && pixeles_enteros();
    // Layers growing outwards with falling alpha approximate a blur.
    const int capas = 8;
    float alfa_total = static_cast<float>((s.color >> IM_COL32_A_SHIFT) & 0xff);
    for (int i = capas; i >= 1; --i) {
        float t = static_cast<float>(i) / capas;
        float crecer = s.difuminado * 0.5f * t;
        float a = alfa_total * (1.0f - t) * 2.0f / capas;
        ImU32 c = (s.color & ~IM_COL32_A_MASK) | (static_cast<ImU32>(std::clamp(a, 0.0f, 255.0f)) << IM_COL32_A_SHIFT);
        ImVec2 a0(r.Min.x + s.desplazamiento.x - crecer, r.Min.y + s.desplazamiento.y - crecer);
        ImVec2 a1(r.Max.x + s.desplazamiento.x + crecer, r.Max.y + s.desplazamiento.y + crecer);
        auto capa = [&] { dl->AddRectFilled(a0, a1, c, radio + crecer); };
        // Antialiased edges reach a pixel past the layer.
        const ImRect borde(std::floor(a0.x) - 1, std::floor(a0.y) - 1, std::ceil(a1.x) + 1, std::ceil(a1.y) + 1);
        if (alrededor)
            dibujar_alrededor(dl, borde, tapado, capa);
        else
            capa();
    }
}

Marco::Marco(const Opciones& o) : o_(o) {
    dl_ = ImGui::GetWindowDrawList();
    divisor_.Split(dl_, 3);
    divisor_.SetCurrentChannel(dl_, 2);
    inicio_ = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(inicio_.x + o_.margenes.izquierda, inicio_.y + o_.margenes.arriba));
    ImGui::BeginGroup();
    if (o_.ancho_contenido > 0) ImGui::PushItemWidth(o_.ancho_contenido);
}

Marco::~Marco() { terminar(); }

ImRect Marco::terminar(const std::function<void(ImDrawList*, const ImRect&)>& ranura) {
    if (terminado_) return exterior_;
    terminado_ = true;
    if (o_.ancho_contenido > 0) ImGui::PopItemWidth();
    // Fixed width and minimum height of the content area.
    ImVec2 inicio_contenido(inicio_.x + o_.margenes.izquierda, inicio_.y + o_.margenes.arriba);
    ImGui::EndGroup();
    ImRect grupo(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    float ancho = o_.ancho_contenido > 0 ? o_.ancho_contenido : grupo.GetWidth();
    alto_natural_ = grupo.Max.y - inicio_contenido.y;
    float alto = std::max(alto_natural_, o_.alto_minimo_contenido);
    contenido_ = ImRect(inicio_contenido, ImVec2(inicio_contenido.x + ancho, inicio_contenido.y + alto));
    exterior_ = ImRect(inicio_, ImVec2(contenido_.Max.x + o_.margenes.derecha, contenido_.Max.y + o_.margenes.abajo));

    if (ranura) {
        divisor_.SetCurrentChannel(dl_, 1);
        ranura(dl_, exterior_);
    }
    divisor_.SetCurrentChannel(dl_, 0);
    pintar_sombra(dl_, exterior_, o_.radio, o_.sombra, (o_.relleno & IM_COL32_A_MASK) == IM_COL32_A_MASK);
    if (o_.relleno) dl_->AddRectFilled(exterior_.Min, exterior_.Max, o_.relleno, o_.radio);
    if (o_.borde && o_.grosor_borde > 0) {
        // Border drawn inside the outer rectangle.
        float g = o_.grosor_borde * 0.5f;
        dl_->AddRect(ImVec2(exterior_.Min.x + g, exterior_.Min.y + g), ImVec2(exterior_.Max.x - g, exterior_.Max.y - g),
                     o_.borde, o_.radio, 0, o_.grosor_borde);
    }
    divisor_.Merge(dl_);

    // The frame claims its outer rectangle in the layout.
    ImGui::SetCursorScreenPos(inicio_);
    ImGui::ItemSize(exterior_.GetSize());
    ImGui::ItemAdd(exterior_, 0);
    return exterior_;
}

AnchoTemporal::AnchoTemporal(float ancho) {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    previo_ = w->ContentRegionRect.Max.x;
    w->ContentRegionRect.Max.x = w->DC.CursorPos.x + ancho;
}

AnchoTemporal::~AnchoTemporal() { ImGui::GetCurrentWindow()->ContentRegionRect.Max.x = previo_; }

}  // namespace brinvel
