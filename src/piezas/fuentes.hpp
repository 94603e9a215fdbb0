// Fonts: the search for a system Arial pair, the embedded fallback pair, the
// families built from named fonts, and the baked sizes of each family.
#pragma once

#include "piezas/tema.hpp"

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace brinvel {

// Where a system Arial pair may be, in the order tried.
struct CandidatasFuentes {
    std::vector<std::filesystem::path> regular;
    std::vector<std::filesystem::path> negrita;
};

// `windir`: the value of WINDIR, when set.
CandidatasFuentes candidatas_arial(const std::optional<std::string>& windir);

using LectorArchivo = std::function<std::optional<std::vector<unsigned char>>(const std::filesystem::path&)>;

struct ParFuentes {
    std::vector<unsigned char> regular;
    std::vector<unsigned char> negrita;
};

// The first readable file of each list; only a complete pair counts.
std::optional<ParFuentes> buscar_arial(const CandidatasFuentes& candidatas, const LectorArchivo& leer);

// Reads a whole file; nothing when it cannot be read.
std::optional<std::vector<unsigned char>> leer_archivo_entero(const std::filesystem::path& ruta);

// True when FreeType accepts the bytes as a font face.
bool es_fuente_valida(std::span<const unsigned char> datos);

// A new list with `nombre` first, then `familia`.
std::vector<std::string> anteponer_fuente(const std::vector<std::string>& familia, const std::string& nombre);

// Which fonts each family is made of, in lookup order.
std::map<Familia, std::vector<std::string>> familias_de_fuentes();

// Code points every text font is baked with.
const ImWchar* rangos_texto();

// The fonts of one toolkit context. Every (family, size) pair is a baked
// ImFont made of the family's fonts merged in order (the first font with a
// glyph wins). Sizes not baked yet are noted during a frame and added
// between frames; meanwhile the nearest baked size stands in.
class Fuentes {
public:
    // `par`: a system Arial pair, or nothing for the embedded Liberation Sans.
    // `escala`: pixels per point; each size is rasterised with that many
    // pixels and drawn at its size in points.
    Fuentes(ImFontAtlas& atlas, std::optional<ParFuentes> par, float escala = 1.0f);
    Fuentes(const Fuentes&) = delete;
    Fuentes& operator=(const Fuentes&) = delete;

    // Bakes the sizes the screens use and makes body text the default font.
    void preparar();

    ImFont* fuente(Familia familia, float tamano);
    ImFont* fuente(EstiloTexto e) { return fuente(e.familia, e.tamano); }

    // Adds the sizes asked for during the last frame; true when the atlas
    // must be rebuilt. Only between frames (the atlas is locked during one).
    bool agregar_pendientes();

    // The fonts of the current toolkit context (set by preparar).
    static Fuentes* actuales();

private:
    struct Datos {
        std::span<const unsigned char> bytes;
        const ImWchar* rangos;
        float desplazamiento_y;  // em fraction, for glyphs merged under text
    };
    static int clave_tamano(float t) { return static_cast<int>(t * 2.0f + 0.5f); }
    // Mono is set in the proportional family's fonts: they share bakes.
    static Familia canonica(Familia f) { return f == Familia::Monoespaciada ? Familia::Proporcional : f; }
    ImFont* hornear(Familia familia, float tamano);

    ImFontAtlas& atlas_;
    std::optional<ParFuentes> par_;
    float escala_;
    std::map<std::string, Datos> datos_;
    std::map<Familia, std::vector<std::string>> familias_;
    std::map<std::pair<Familia, int>, ImFont*> horneadas_;
    std::set<std::pair<Familia, int>> pendientes_;
};

// UTF-8 text of one code point.
std::string utf8(char32_t c);

}  // namespace brinvel
