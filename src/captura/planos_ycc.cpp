#include "captura/planos_ycc.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <turbojpeg.h>

namespace brinvel {

namespace {

uint32_t redondear_a(uint32_t v, uint32_t m) { return (v + m - 1) / m * m; }

}  // namespace

void PlanosImagen::preparar(uint32_t ancho, uint32_t alto, uint32_t lado_mcu) {
    const uint32_t sub = lado_mcu / 8;  // chroma samples per luma sample, each way
    const size_t ancho_y = redondear_a(ancho, lado_mcu);
    const size_t filas_y = size_t{redondear_a(alto, FILAS_FRANJA)};
    paso_[0] = ancho_y;
    paso_[1] = paso_[2] = ancho_y / sub;
    datos_[0].resize(ancho_y * filas_y);
    for (int k = 1; k < 3; ++k) datos_[k].resize(paso_[k] * (filas_y / sub));
    ancho_ = ancho;
    alto_ = alto;
    lado_ = lado_mcu;
}

uint8_t* PlanosImagen::muestra(int plano, uint32_t x, uint32_t y) {
    const uint32_t sub = plano == 0 ? 1 : lado_ / 8;
    return datos_[plano].data() + size_t{y / sub} * paso_[plano] + x / sub;
}

PlanosYcc PlanosImagen::desde(uint32_t x, uint32_t y) const {
    PlanosYcc r;
    for (int k = 0; k < 3; ++k) {
        const uint32_t sub = k == 0 ? 1 : lado_ / 8;
        r.plano[k] = datos_[k].data() + size_t{y / sub} * paso_[k] + x / sub;
        r.paso[k] = paso_[k];
    }
    return r;
}

ConversorYcc::ConversorYcc() : tj_(tjInitCompress()) {}

ConversorYcc::~ConversorYcc() {
    if (tj_) tjDestroy(tj_);
}

Resultado<void> ConversorYcc::convertir(const ImagenRgba& imagen, uint32_t y, uint32_t x0, uint32_t x1,
                                        PlanosImagen& planos) {
    if (!tj_) return Error("no se pudo iniciar TurboJPEG");
    if (imagen.ancho != planos.ancho() || imagen.alto != planos.alto() || y >= imagen.alto || x0 >= x1 ||
        x1 > imagen.ancho)
        return Error("franja fuera de la imagen");
    const uint32_t lado = planos.lado_mcu();
    const uint32_t ancho = x1 - x0;
    const uint32_t alto = std::min(FILAS_FRANJA, imagen.alto - y);
    const uint8_t* origen = imagen.pixel(x0, y);
    int paso = static_cast<int>(imagen.bytes_por_fila());
    // Where the band ends inside an MCU, pad as libjpeg does: the last
    // column of pixels is repeated before conversion; the last row of each
    // plane after it.
    const uint32_t ancho_convertido = redondear_a(ancho, lado);
    if (ancho_convertido != ancho) {
        const size_t fila = size_t{ancho_convertido} * 4;
        try {
            relleno_.resize(fila * alto);
        } catch (const std::bad_alloc&) {
            return Error("sin memoria para la franja");
        }
        for (uint32_t j = 0; j < alto; ++j) {
            uint8_t* d = relleno_.data() + j * fila;
            std::memcpy(d, imagen.pixel(x0, y + j), size_t{ancho} * 4);
            for (uint32_t i = ancho; i < ancho_convertido; ++i) std::memcpy(d + size_t{i} * 4, d + (ancho - 1) * 4, 4);
        }
        origen = relleno_.data();
        paso = static_cast<int>(fila);
    }
    unsigned char* destino[3];
    int pasos[3];
    for (int k = 0; k < 3; ++k) {
        destino[k] = planos.muestra(k, x0, y);
        pasos[k] = static_cast<int>(planos.paso_[k]);
    }
    const int muestreo = lado == 16 ? TJSAMP_420 : TJSAMP_444;
    if (tjEncodeYUVPlanes(tj_, origen, static_cast<int>(ancho_convertido), paso, static_cast<int>(alto), TJPF_RGBA,
                          destino, pasos, muestreo, 0) != 0)
        return Error(std::string("conversión a YCbCr: ") + tjGetErrorStr2(tj_));
    const uint32_t alto_mcu = redondear_a(alto, lado);
    for (int k = 0; k < 3; ++k) {
        const uint32_t sub = k == 0 ? 1 : lado / 8;
        const uint32_t hechas = (alto + sub - 1) / sub;
        const size_t muestras = ancho_convertido / sub;
        for (uint32_t j = hechas; j < alto_mcu / sub; ++j)
            std::memcpy(destino[k] + size_t{j} * pasos[k], destino[k] + size_t{hechas - 1} * pasos[k], muestras);
    }
    return {};
}

}  // namespace brinvel
