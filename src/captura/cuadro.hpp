// What travels on the screen stream: one update of the helped computer's
// screen as JPEG tiles. Fields are encoded in declaration order.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace brinvel {

constexpr uint32_t LADO_MOSAICO = 64;

// One encoded tile: a complete JPEG of at most 64×64 pixels and the position
// of its top-left pixel in the picture.
struct Mosaico {
    uint32_t x = 0;
    uint32_t y = 0;
    std::vector<uint8_t> jpeg;

    bool operator==(const Mosaico&) const = default;
};
BOOST_DESCRIBE_STRUCT(Mosaico, (), (x, y, jpeg))

// Pointer position carried by an update.
struct PunteroCuadro {
    float x = 0;
    float y = 0;

    bool operator==(const PunteroCuadro&) const = default;
};
BOOST_DESCRIBE_STRUCT(PunteroCuadro, (), (x, y))

struct CuadroPantalla {
    uint32_t ancho = 0;  // size of the picture the tiles belong to
    uint32_t alto = 0;
    std::vector<Mosaico> mosaicos;
    std::optional<PunteroCuadro> puntero;  // the capture loop leaves it absent

    bool operator==(const CuadroPantalla&) const = default;
};
BOOST_DESCRIBE_STRUCT(CuadroPantalla, (), (ancho, alto, mosaicos, puntero))

// The two leading fields of an update alone: its size is checked before the
// rest is decoded.
struct TamanoCuadro {
    uint32_t ancho = 0;
    uint32_t alto = 0;
};
BOOST_DESCRIBE_STRUCT(TamanoCuadro, (), (ancho, alto))

// Decoding refuses more tiles than the update's grid has cells; the size
// itself is checked by the viewer before (TamanoCuadro).
constexpr uint64_t maximo_elementos(const CuadroPantalla& c, const std::vector<Mosaico>&) {
    return (uint64_t{c.ancho} + LADO_MOSAICO - 1) / LADO_MOSAICO *
           ((uint64_t{c.alto} + LADO_MOSAICO - 1) / LADO_MOSAICO);
}

}  // namespace brinvel
