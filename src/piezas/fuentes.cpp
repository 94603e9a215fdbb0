#include "piezas/fuentes.hpp"

#include "recursos.hpp"

#include <imgui_freetype.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace brinvel {

namespace fs = std::filesystem;

CandidatasFuentes candidatas_arial(const std::optional<std::string>& windir) {
    CandidatasFuentes c;
    if (windir) {
        c.regular.push_back(fs::path(*windir) / "Fonts" / "arial.ttf");
        c.negrita.push_back(fs::path(*windir) / "Fonts" / "arialbd.ttf");
    }
    for (const char* carpeta : {"/System/Library/Fonts/Supplemental", "/Library/Fonts"}) {
        c.regular.push_back(fs::path(carpeta) / "Arial.ttf");
        c.negrita.push_back(fs::path(carpeta) / "Arial Bold.ttf");
    }
    for (const char* carpeta : {"/usr/share/fonts/truetype/msttcorefonts", "/usr/share/fonts/msttcore"}) {
        c.regular.push_back(fs::path(carpeta) / "Arial.ttf");
        c.regular.push_back(fs::path(carpeta) / "arial.ttf");
        c.negrita.push_back(fs::path(carpeta) / "Arial_Bold.ttf");
        c.negrita.push_back(fs::path(carpeta) / "arialbd.ttf");
    }
    return c;
}

std::optional<ParFuentes> buscar_arial(const CandidatasFuentes& candidatas, const LectorArchivo& leer) {
    auto primera = [&](const std::vector<fs::path>& lista) -> std::optional<std::vector<unsigned char>> {
        for (const auto& ruta : lista) {
            if (auto datos = leer(ruta)) return datos;
        }
        return std::nullopt;
    };
    auto regular = primera(candidatas.regular);
    auto negrita = primera(candidatas.negrita);
    if (!regular || !negrita) return std::nullopt;
    return ParFuentes{std::move(*regular), std::move(*negrita)};
}

std::optional<std::vector<unsigned char>> leer_archivo_entero(const fs::path& ruta) {
    std::error_code ec;
    if (!fs::is_regular_file(ruta, ec)) return std::nullopt;
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return std::nullopt;
    std::vector<unsigned char> datos((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (f.bad()) return std::nullopt;
    return datos;
}

bool es_fuente_valida(std::span<const unsigned char> datos) {
    if (datos.empty()) return false;
    FT_Library biblioteca = nullptr;
    if (FT_Init_FreeType(&biblioteca) != 0) return false;
    FT_Face cara = nullptr;
    bool valida = FT_New_Memory_Face(biblioteca, datos.data(), static_cast<FT_Long>(datos.size()), 0, &cara) == 0;
    if (cara) FT_Done_Face(cara);
    FT_Done_FreeType(biblioteca);
    return valida;
}

std::vector<std::string> anteponer_fuente(const std::vector<std::string>& familia, const std::string& nombre) {
    std::vector<std::string> lista{nombre};
    lista.insert(lista.end(), familia.begin(), familia.end());
    return lista;
}

std::map<Familia, std::vector<std::string>> familias_de_fuentes() {
    // The toolkit's own fallback for text is the symbol subset.
    const std::vector<std::string> predeterminada{"simbolos"};
    auto proporcional = anteponer_fuente(predeterminada, "arial");
    auto monoespaciada = anteponer_fuente(predeterminada, "arial");
    auto negrita = anteponer_fuente(predeterminada, "arial-negrita");
    for (auto* l : {&proporcional, &monoespaciada, &negrita}) l->push_back("iconos");
    return {{Familia::Proporcional, proporcional},
            {Familia::Monoespaciada, monoespaciada},
            {Familia::Negrita, negrita},
            {Familia::Iconos, {"iconos"}}};
}

const ImWchar* rangos_texto() {
    static const ImWchar rangos[] = {
        0x0020, 0x017F,  // Latin, Latin-1 (every Spanish letter, ¿ ¡ « » · ×), Latin Extended-A
        0x2010, 0x2027,  // dashes, quotes, bullet, ellipsis
        0x2030, 0x203A,  // per mille, angle quotes
        0x20AC, 0x20AC,  // euro
        0x2190, 0x2195,  // arrows
        0x2212, 0x2212,  // minus
        0x2500, 0x257F,  // box drawing, as command output draws trees (├─ └─ │)
        0x25A0, 0x25CF,  // squares, triangles (▾ ▸), circles
        0x2713, 0x2717,  // check and cross marks
        0xFFFD, 0xFFFD,  // the stand-in for any character the fonts lack
        0,
    };
    return rangos;
}

namespace {

const ImWchar* rangos_iconos() {
    static const ImWchar rangos[] = {0xE000, 0xEFFF, 0};
    return rangos;
}

std::span<const unsigned char> integrado(const unsigned char* datos, std::size_t tamano) { return {datos, tamano}; }

// Sizes the screens use, baked at start so that no frame draws a stand-in.
struct Horneado {
    Familia familia;
    float tamano;
};
constexpr Horneado TAMANOS_INICIALES[] = {
    {Familia::Proporcional, 11.0f}, {Familia::Proporcional, 11.5f}, {Familia::Proporcional, 12.0f},
    {Familia::Proporcional, 12.5f}, {Familia::Proporcional, 13.0f}, {Familia::Proporcional, 13.5f},
    {Familia::Proporcional, 14.0f}, {Familia::Proporcional, 14.5f}, {Familia::Proporcional, 15.0f},
    {Familia::Proporcional, 16.0f}, {Familia::Proporcional, 18.0f}, {Familia::Negrita, 13.5f},
    {Familia::Negrita, 14.5f},      {Familia::Negrita, 15.0f},      {Familia::Negrita, 16.0f},
    {Familia::Negrita, 19.0f},      {Familia::Negrita, 22.0f},      {Familia::Negrita, 24.0f},
    {Familia::Negrita, 34.0f},      {Familia::Iconos, 13.0f},       {Familia::Iconos, 14.0f},
    {Familia::Iconos, 15.0f},       {Familia::Iconos, 16.0f},       {Familia::Iconos, 17.0f},
    {Familia::Iconos, 18.0f},       {Familia::Iconos, 20.0f},
};

}  // namespace

Fuentes::Fuentes(ImFontAtlas& atlas, std::optional<ParFuentes> par, float escala)
    : atlas_(atlas), par_(std::move(par)), escala_(escala) {
    if (par_) {
        datos_["arial"] = {par_->regular, rangos_texto(), 0.0f};
        datos_["arial-negrita"] = {par_->negrita, rangos_texto(), 0.0f};
    } else {
        datos_["arial"] = {integrado(FUENTE_REGULAR_TTF, FUENTE_REGULAR_TTF_TAMANO), rangos_texto(), 0.0f};
        datos_["arial-negrita"] = {integrado(FUENTE_NEGRITA_TTF, FUENTE_NEGRITA_TTF_TAMANO), rangos_texto(), 0.0f};
    }
    datos_["simbolos"] = {integrado(FUENTE_SIMBOLOS_TTF, FUENTE_SIMBOLOS_TTF_TAMANO), rangos_texto(), 0.0f};
    // The icons stand on the baseline one em high; under text they are
    // lowered to sit on the middle of the capitals.
    datos_["iconos"] = {integrado(FUENTE_ICONOS_TTF, FUENTE_ICONOS_TTF_TAMANO), rangos_iconos(), 0.14f};
    familias_ = familias_de_fuentes();
    atlas_.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas_.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
}

void Fuentes::preparar() {
    atlas_.Clear();
    horneadas_.clear();
    ImFont* cuerpo = hornear(Familia::Proporcional, estilo::CUERPO.tamano);
    for (const auto& h : TAMANOS_INICIALES) hornear(h.familia, h.tamano);
    ImGuiIO& io = ImGui::GetIO();
    io.FontDefault = cuerpo;
    io.UserData = this;
    // The toolkit lays its own text out in points.
    io.FontGlobalScale = 1.0f / escala_;
}

Fuentes* Fuentes::actuales() {
    if (!ImGui::GetCurrentContext()) return nullptr;
    return static_cast<Fuentes*>(ImGui::GetIO().UserData);
}

ImFont* Fuentes::hornear(Familia familia, float tamano) {
    familia = canonica(familia);
    auto clave = std::make_pair(familia, clave_tamano(tamano));
    if (auto it = horneadas_.find(clave); it != horneadas_.end()) return it->second;
    const float puntos = clave.second / 2.0f;
    const float pixeles = puntos * escala_;
    const auto& lista = familias_.at(familia);
    ImFont* resultado = nullptr;
    for (size_t i = 0; i < lista.size(); ++i) {
        const Datos& d = datos_.at(lista[i]);
        ImFontConfig cfg;
        cfg.FontDataOwnedByAtlas = false;
        cfg.MergeMode = i > 0;
        cfg.PixelSnapH = false;
        cfg.OversampleH = 1;
        cfg.OversampleV = 1;
        if (i > 0) cfg.GlyphOffset.y = std::round(d.desplazamiento_y * pixeles);
        std::snprintf(cfg.Name, sizeof cfg.Name, "%s %.1f", lista[i].c_str(), pixeles);
        ImFont* f = atlas_.AddFontFromMemoryTTF(const_cast<unsigned char*>(d.bytes.data()),
                                                static_cast<int>(d.bytes.size()), pixeles, &cfg, d.rangos);
        if (i == 0) resultado = f;
    }
    horneadas_[clave] = resultado;
    return resultado;
}

ImFont* Fuentes::fuente(Familia familia, float tamano) {
    familia = canonica(familia);
    auto clave = std::make_pair(familia, clave_tamano(tamano));
    if (auto it = horneadas_.find(clave); it != horneadas_.end()) return it->second;
    pendientes_.insert(clave);
    // Nearest baked size of the family stands in until the next frame.
    ImFont* cercana = nullptr;
    int mejor = 1 << 30;
    for (const auto& [k, f] : horneadas_) {
        if (k.first != familia) continue;
        int d = std::abs(k.second - clave.second);
        if (d < mejor) {
            mejor = d;
            cercana = f;
        }
    }
    return cercana ? cercana : ImGui::GetFont();
}

bool Fuentes::agregar_pendientes() {
    if (pendientes_.empty()) return false;
    for (const auto& [familia, clave] : pendientes_) hornear(familia, clave / 2.0f);
    pendientes_.clear();
    return true;
}

std::string utf8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

}  // namespace brinvel
