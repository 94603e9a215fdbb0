#include "captura/marcas_jpeg.hpp"

#include <cstring>

namespace brinvel {

namespace {

// Calls `cada(marca, inicio del segmento)` for every segment from the one
// after SOI up to SOS; gives the offset past SOS, or nothing when the
// segments run off the end or a marker is malformed.
template <class F>
std::optional<size_t> recorrer(std::span<const uint8_t> j, F&& cada) {
    if (j.size() < 2 || j[0] != MARCA || j[1] != MARCA_SOI) return std::nullopt;
    size_t i = 2;
    while (i + 4 <= j.size()) {
        if (j[i] != MARCA) return std::nullopt;
        const uint8_t marca = j[i + 1];
        const size_t largo = size_t{j[i + 2]} << 8 | j[i + 3];
        if (largo < 2 || i + 2 + largo > j.size()) return std::nullopt;
        cada(marca, i);
        i += 2 + largo;
        if (marca == MARCA_SOS) return i;
    }
    return std::nullopt;
}

}  // namespace

std::optional<size_t> inicio_de_datos(std::span<const uint8_t> jpeg) {
    return recorrer(jpeg, [](uint8_t, size_t) {});
}

bool fijar_alto(std::span<uint8_t> jpeg, uint16_t alto) {
    std::optional<size_t> sof;
    // Length, precision, then the height: 5 bytes past the marker.
    if (!recorrer(jpeg,
                  [&](uint8_t m, size_t i) {
                      if (m == MARCA_SOF0 && i + 7 <= jpeg.size()) sof = i;
                  }) ||
        !sof)
        return false;
    jpeg[*sof + 5] = static_cast<uint8_t>(alto >> 8);
    jpeg[*sof + 6] = static_cast<uint8_t>(alto);
    return true;
}

std::optional<std::vector<uint8_t>> encabezados_sin_dri(std::span<const uint8_t> jpeg) {
    std::optional<size_t> dri;
    const auto fin = recorrer(jpeg, [&](uint8_t m, size_t i) {
        if (m == MARCA_DRI) dri = i;
    });
    if (!fin) return std::nullopt;
    std::vector<uint8_t> r(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(*fin));
    if (dri) {
        const size_t largo = 2 + (size_t{jpeg[*dri + 2]} << 8 | jpeg[*dri + 3]);
        r.erase(r.begin() + static_cast<ptrdiff_t>(*dri), r.begin() + static_cast<ptrdiff_t>(*dri + largo));
    }
    return r;
}

bool partir_en_intervalos(std::span<const uint8_t> datos, std::vector<std::span<const uint8_t>>& intervalos) {
    // Inside entropy-coded data a 0xFF byte is always followed by a zero.
    const uint8_t* inicio = datos.data();
    const uint8_t* p = inicio;
    const uint8_t* const fin = datos.data() + datos.size();
    while (p + 1 < fin) {
        const auto* marca = static_cast<const uint8_t*>(std::memchr(p, MARCA, size_t(fin - p - 1)));
        if (!marca) return false;
        const uint8_t tipo = marca[1];
        p = marca + 2;
        if (tipo == 0) continue;
        if (tipo == MARCA_EOI) {
            intervalos.emplace_back(inicio, marca);
            return true;
        }
        if (tipo < MARCA_RST0 || tipo >= MARCA_RST0 + MARCAS_RST) return false;
        intervalos.emplace_back(inicio, marca);
        inicio = p;
    }
    return false;
}

bool termina_en_eoi(std::span<const uint8_t> jpeg) {
    return jpeg.size() >= 2 && jpeg[jpeg.size() - 2] == MARCA && jpeg.back() == MARCA_EOI;
}

}  // namespace brinvel
