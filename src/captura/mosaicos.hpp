// The 64×64 tile grid of a picture: which tiles changed, encoding them on
// worker threads, and decoding received tiles into the technician's copy.
#pragma once

#include "plataforma/procesadores.hpp"

#include "base/error.hpp"
#include "captura/cuadro.hpp"
#include "captura/imagen.hpp"
#include "captura/jpeg.hpp"
#include "captura/pila_jpeg.hpp"
#include "captura/trabajadores.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace brinvel {

constexpr int CALIDAD_CAMBIO = 70;
constexpr int CALIDAD_REPOSO = 92;

// A tile named by its top-left pixel; ordered by x, then y.
struct PosicionMosaico {
    uint32_t x = 0;
    uint32_t y = 0;

    auto operator<=>(const PosicionMosaico&) const = default;
};

// Every tile of a w×h picture, row of tiles by row of tiles, left to right.
std::vector<PosicionMosaico> posiciones_de_rejilla(uint32_t ancho, uint32_t alto);

// Tiles of `nueva` whose bytes differ from `previa` (same size), in grid order;
// only the bands of tiles holding rows [desde_fila, hasta_fila) are compared.
std::vector<PosicionMosaico> mosaicos_cambiados(const ImagenRgba& nueva, const ImagenRgba& previa,
                                                uint32_t desde_fila = 0, uint32_t hasta_fila = UINT32_MAX);

// ---- Encoding -------------------------------------------------------------

// How N tiles are cut into chunks, one worker each.
struct Reparto {
    size_t tamano_lote = 0;
    size_t lotes = 0;
};
Reparto repartir(size_t n, std::optional<unsigned> procesadores);

// Encodes the tile at `p` of `imagen` alone; a failure (a tile outside the
// picture among them) gives nothing.
std::optional<Mosaico> codificar_mosaico(CompresorJpeg& compresor, const ImagenRgba& imagen, PosicionMosaico p,
                                         int calidad);

// One worker's encoder, kept between updates.
struct CodificadorLote {
    CompresorJpeg compresor;
    PilaJpeg pila;
};

// The tiles of one chunk in order, leaving out those that fail: the same
// files as `codificar_mosaico` gives each. Tiles of one size that fill
// whole MCU rows are encoded in stacks, one encoder start for all of them.
std::vector<Mosaico> codificar_lote(CodificadorLote& codificador, std::span<const PosicionMosaico> lote,
                                    const ImagenRgba& imagen, int calidad);

// Persistent encoder workers: the calling thread takes the first chunk, one
// kept thread each of the others. Threads start when first needed.
class CodificadorParalelo {
public:
    explicit CodificadorParalelo(std::optional<unsigned> procesadores = procesadores_disponibles());
    CodificadorParalelo(const CodificadorParalelo&) = delete;
    CodificadorParalelo& operator=(const CodificadorParalelo&) = delete;

    // The tiles in the order of `posiciones`, without those that failed. An
    // error means a worker could not be started or failed.
    Resultado<std::vector<Mosaico>> codificar_en_paralelo(const ImagenRgba& imagen,
                                                          std::span<const PosicionMosaico> posiciones, int calidad);

    size_t hilos() const { return grupo_.hilos(); }
    // Chunks used by the last call.
    size_t lotes_ultima_vez_para_pruebas() const { return lotes_ultima_vez_; }
    // The same threads, for other work of the capture loop.
    GrupoTrabajadores& grupo() { return grupo_; }
    std::optional<unsigned> procesadores() const { return procesadores_; }

private:
    std::optional<unsigned> procesadores_;
    std::deque<CodificadorLote> codificadores_;  // one per thread, the calling one first
    size_t lotes_ultima_vez_ = 0;
    GrupoTrabajadores grupo_;  // last: its threads end before the encoders go
};

// ---- Decoding -------------------------------------------------------------

// A decoded tile: ancho × alto RGBA pixels, rows without gaps.
struct MosaicoDecodificado {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t ancho = 0;
    uint32_t alto = 0;
    std::span<const uint8_t> pixeles;  // inside the memory of its MosaicosDecodificados
};

// The decoded tiles of one update, in order, in one block of memory (one
// allocation per update rather than one per tile).
struct MosaicosDecodificados {
    std::vector<MosaicoDecodificado> mosaicos;
    std::unique_ptr<uint8_t[]> memoria;
};

// Decodes each tile (refusing any side above 64 pixels), pastes those that fit
// inside `ancho` × `alto` into `lienzo` when there is one, and returns every
// tile that decoded, in order. Tiles that do not decode are skipped.
MosaicosDecodificados pegar_mosaicos(std::span<const Mosaico> mosaicos, std::optional<ImagenRgba>& lienzo,
                                     uint32_t ancho, uint32_t alto);

// Under the canvas lock: makes the canvas ancho × alto (all zero) when absent
// or of another size, then pastes. Fails only when memory cannot be had.
Resultado<MosaicosDecodificados> pintar_cuadro(std::span<const Mosaico> mosaicos, Lienzo& lienzo, uint32_t ancho,
                                               uint32_t alto);

}  // namespace brinvel
