#include "captura/mosaicos.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <system_error>

namespace brinvel {

std::vector<PosicionMosaico> posiciones_de_rejilla(uint32_t ancho, uint32_t alto) {
    std::vector<PosicionMosaico> r;
    if (ancho == 0 || alto == 0) return r;
    r.reserve(size_t{(ancho + LADO_MOSAICO - 1) / LADO_MOSAICO} * ((alto + LADO_MOSAICO - 1) / LADO_MOSAICO));
    for (uint64_t y = 0; y < alto; y += LADO_MOSAICO)
        for (uint64_t x = 0; x < ancho; x += LADO_MOSAICO)
            r.push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
    return r;
}

std::vector<PosicionMosaico> mosaicos_cambiados(const ImagenRgba& nueva, const ImagenRgba& previa, uint32_t desde_fila,
                                                uint32_t hasta_fila) {
    std::vector<PosicionMosaico> r;
    if (nueva.ancho != previa.ancho || nueva.alto != previa.alto) return posiciones_de_rejilla(nueva.ancho, nueva.alto);
    const size_t fila = nueva.bytes_por_fila();
    const uint64_t fin = std::min(hasta_fila, nueva.alto);
    for (uint64_t y = desde_fila / LADO_MOSAICO * LADO_MOSAICO; y < fin; y += LADO_MOSAICO) {
        const uint32_t h = static_cast<uint32_t>(std::min<uint64_t>(LADO_MOSAICO, nueva.alto - y));
        const auto y32 = static_cast<uint32_t>(y);
        // A row of tiles is one contiguous block: most of them are unchanged.
        if (std::memcmp(nueva.fila(y32), previa.fila(y32), fila * h) == 0) continue;
        for (uint64_t x = 0; x < nueva.ancho; x += LADO_MOSAICO) {
            const size_t bytes = std::min<uint64_t>(LADO_MOSAICO, nueva.ancho - x) * 4;
            const auto x32 = static_cast<uint32_t>(x);
            for (uint32_t j = 0; j < h; ++j) {
                if (std::memcmp(nueva.pixel(x32, y32 + j), previa.pixel(x32, y32 + j), bytes) != 0) {
                    r.push_back({x32, y32});
                    break;
                }
            }
        }
    }
    return r;
}

Reparto repartir(size_t n, std::optional<unsigned> procesadores) {
    if (n == 0) return {};
    const size_t k = std::clamp<size_t>(procesadores.value_or(4), 1, 8);
    const size_t c = std::max<size_t>(16, (n + k - 1) / k);
    return {c, (n + c - 1) / c};
}

std::optional<Mosaico> codificar_mosaico(CompresorJpeg& compresor, const ImagenRgba& imagen, PosicionMosaico p,
                                         int calidad) {
    if (p.x >= imagen.ancho || p.y >= imagen.alto) return std::nullopt;
    const uint32_t w = std::min(LADO_MOSAICO, imagen.ancho - p.x);
    const uint32_t h = std::min(LADO_MOSAICO, imagen.alto - p.y);
    // The encoder reads the tile's rows in place.
    auto jpeg = compresor.comprimir(imagen.pixel(p.x, p.y), imagen.bytes_por_fila(), w, h, calidad);
    if (!jpeg) return std::nullopt;
    return Mosaico{p.x, p.y, std::move(*jpeg)};
}

namespace {

// Tiles of one size, by their index in the chunk.
struct GrupoMosaicos {
    uint32_t ancho = 0;
    uint32_t alto = 0;
    std::vector<size_t> indices;
};

}  // namespace

std::vector<Mosaico> codificar_lote(CodificadorLote& codificador, std::span<const PosicionMosaico> lote,
                                    const ImagenRgba& imagen, int calidad) {
    const AjustesJpeg ajustes{.calidad = std::clamp(calidad, 1, 100)};
    std::vector<std::optional<Mosaico>> hechos(lote.size());
    // At most four sizes: whole tiles, the last column, the last row, the corner.
    std::vector<GrupoMosaicos> grupos;
    std::vector<size_t> solos;
    for (size_t i = 0; i < lote.size(); ++i) {
        const PosicionMosaico p = lote[i];
        if (p.x >= imagen.ancho || p.y >= imagen.alto) continue;
        const uint32_t w = std::min(LADO_MOSAICO, imagen.ancho - p.x);
        const uint32_t h = std::min(LADO_MOSAICO, imagen.alto - p.y);
        if (!apilable(h, ajustes)) {
            solos.push_back(i);
            continue;
        }
        auto g = std::find_if(grupos.begin(), grupos.end(), [&](const auto& g) { return g.ancho == w && g.alto == h; });
        if (g == grupos.end()) g = grupos.insert(grupos.end(), GrupoMosaicos{w, h, {}});
        g->indices.push_back(i);
    }
    std::vector<const uint8_t*> origenes;
    std::vector<std::vector<uint8_t>> jpegs;
    for (const auto& g : grupos) {
        origenes.clear();
        for (size_t i : g.indices) origenes.push_back(imagen.pixel(lote[i].x, lote[i].y));
        if (codificador.pila.codificar(codificador.compresor, origenes, imagen.bytes_por_fila(), g.ancho, g.alto,
                                       ajustes, jpegs)) {
            for (size_t k = 0; k < g.indices.size(); ++k) {
                const PosicionMosaico p = lote[g.indices[k]];
                hechos[g.indices[k]] = Mosaico{p.x, p.y, std::move(jpegs[k])};
            }
        } else {
            // Each tile on its own then: only those that fail are left out.
            solos.insert(solos.end(), g.indices.begin(), g.indices.end());
        }
    }
    for (size_t i : solos) hechos[i] = codificar_mosaico(codificador.compresor, imagen, lote[i], calidad);
    std::vector<Mosaico> r;
    r.reserve(lote.size());
    for (auto& m : hechos)
        if (m) r.push_back(std::move(*m));
    return r;
}

// ---- Worker pool ----------------------------------------------------------

CodificadorParalelo::CodificadorParalelo(std::optional<unsigned> procesadores) : procesadores_(procesadores) {}

Resultado<std::vector<Mosaico>> CodificadorParalelo::codificar_en_paralelo(const ImagenRgba& imagen,
                                                                           std::span<const PosicionMosaico> posiciones,
                                                                           int calidad) {
    const Reparto reparto = repartir(posiciones.size(), procesadores_);
    lotes_ultima_vez_ = reparto.lotes;
    if (reparto.lotes == 0) return std::vector<Mosaico>{};
    std::vector<std::vector<Mosaico>> resultados(reparto.lotes);
    try {
        while (codificadores_.size() < reparto.lotes) codificadores_.emplace_back();
    } catch (const std::exception& e) {
        return Error(e.what()).contexto("falló la codificación");
    }
    const std::function<void(size_t)> trabajo = [&](size_t i) {
        const size_t inicio = i * reparto.tamano_lote;
        const auto lote = posiciones.subspan(inicio, std::min(reparto.tamano_lote, posiciones.size() - inicio));
        resultados[i] = codificar_lote(codificadores_[i], lote, imagen, calidad);
    };
    if (auto r = grupo_.ejecutar(reparto.lotes, trabajo); !r)
        return std::move(r).error().contexto("falló la codificación");
    std::vector<Mosaico> r;
    r.reserve(posiciones.size());
    for (auto& lote : resultados)
        for (auto& m : lote) r.push_back(std::move(m));
    return r;
}

// ---- Decoding -------------------------------------------------------------

namespace {

void pegar(ImagenRgba& lienzo, const MosaicoDecodificado& m) {
    if (m.x >= lienzo.ancho || m.y >= lienzo.alto) return;
    const size_t bytes = size_t{std::min(m.ancho, lienzo.ancho - m.x)} * 4;
    const uint32_t filas = std::min(m.alto, lienzo.alto - m.y);
    for (uint32_t j = 0; j < filas; ++j)
        std::memcpy(lienzo.pixel(m.x, m.y + j), m.pixeles.data() + size_t{j} * m.ancho * 4, bytes);
}

// The decoder's kept threads, shared by every canvas of the process.
GrupoTrabajadores& grupo_decodificacion() {
    static GrupoTrabajadores grupo;
    return grupo;
}

// Runs `trabajo(desde, hasta)` over [0, n) in the encoder's chunks on the kept
// threads; when they cannot be had this thread does it all.
template <class F>
void en_lotes(size_t n, F&& trabajo) {
    const Reparto reparto = repartir(n, procesadores_disponibles());
    if (reparto.lotes == 0) return;
    const std::function<void(size_t)> lote = [&](size_t i) {
        const size_t desde = i * reparto.tamano_lote;
        trabajo(desde, std::min(n, desde + reparto.tamano_lote));
    };
    if (!grupo_decodificacion().ejecutar(reparto.lotes, lote)) trabajo(size_t{0}, n);
}

}  // namespace

MosaicosDecodificados pegar_mosaicos(std::span<const Mosaico> mosaicos, std::optional<ImagenRgba>& lienzo,
                                     uint32_t ancho, uint32_t alto) {
    // First the headers: each tile gets exactly its room in one block.
    constexpr size_t NINGUNO = SIZE_MAX;
    std::vector<size_t> lugar(mosaicos.size(), NINGUNO);
    std::vector<std::pair<uint32_t, uint32_t>> tamanos(mosaicos.size());
    size_t total = 0;
    {
        DescompresorJpeg lector;
        for (size_t i = 0; i < mosaicos.size(); ++i) {
            auto t = lector.leer_tamano(mosaicos[i].jpeg);
            if (!t || t->first == 0 || t->second == 0 || t->first > LADO_MOSAICO || t->second > LADO_MOSAICO) continue;
            tamanos[i] = *t;
            lugar[i] = total;
            total += size_t{t->first} * t->second * 4;
        }
    }
    MosaicosDecodificados r;
    r.memoria.reset(new uint8_t[std::max<size_t>(total, 1)]);

    // Then the pixels, on several threads; pasting stays in order.
    std::vector<char> decodificado(mosaicos.size(), 0);
    en_lotes(mosaicos.size(), [&](size_t desde, size_t hasta) {
        DescompresorJpeg descompresor;
        for (size_t i = desde; i < hasta; ++i) {
            if (lugar[i] == NINGUNO) continue;
            const size_t bytes = size_t{tamanos[i].first} * tamanos[i].second * 4;
            auto d = descompresor.descomprimir_en(mosaicos[i].jpeg, LADO_MOSAICO, {r.memoria.get() + lugar[i], bytes});
            decodificado[i] = d && *d == tamanos[i];
        }
    });

    r.mosaicos.reserve(mosaicos.size());
    for (size_t i = 0; i < mosaicos.size(); ++i) {
        if (!decodificado[i]) continue;
        const auto [w, h] = tamanos[i];
        const MosaicoDecodificado m{
            mosaicos[i].x, mosaicos[i].y, w, h, {r.memoria.get() + lugar[i], size_t{w} * h * 4}};
        const bool cabe = uint64_t{m.x} + w <= uint64_t{ancho} && uint64_t{m.y} + h <= uint64_t{alto};
        if (lienzo && cabe) pegar(*lienzo, m);
        r.mosaicos.push_back(m);
    }
    return r;
}

Resultado<MosaicosDecodificados> pintar_cuadro(std::span<const Mosaico> mosaicos, Lienzo& lienzo, uint32_t ancho,
                                               uint32_t alto) {
    std::lock_guard l(lienzo.cerrojo);
    try {
        if (!lienzo.imagen || lienzo.imagen->ancho != ancho || lienzo.imagen->alto != alto) {
            lienzo.imagen.reset();
            lienzo.imagen.emplace(ancho, alto);
        }
        return pegar_mosaicos(mosaicos, lienzo.imagen, ancho, alto);
    } catch (const std::bad_alloc&) {
        return Error("no hay memoria para una imagen de " + std::to_string(ancho) + "×" + std::to_string(alto));
    }
}

}  // namespace brinvel
