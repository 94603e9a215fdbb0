#include "consola/captura_ia.hpp"

#include "captura/jpeg.hpp"
#include "captura/jpeg_franjas.hpp"
#include "captura/trabajadores.hpp"
#include "captura/transformar.hpp"
#include "plataforma/procesadores.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace brinvel {

std::pair<uint32_t, uint32_t> tamano_captura(uint32_t ancho, uint32_t alto) {
    const float s = std::min(1.0f, static_cast<float>(LADO_MAXIMO_CAPTURA) / static_cast<float>(std::max(ancho, alto)));
    if (s >= 1.0f) return {ancho, alto};
    auto lado = [s](uint32_t v) { return static_cast<uint32_t>(std::max(1L, std::lround(static_cast<float>(v) * s))); };
    return {lado(ancho), lado(alto)};
}

namespace {

// The attach button runs this inside a frame: the resample's rows and the
// JPEG's strips are shared out over kept threads.
GrupoTrabajadores& grupo_captura() {
    static GrupoTrabajadores grupo;
    return grupo;
}

}  // namespace

std::optional<std::vector<uint8_t>> jpeg_para_ia(const ImagenRgba& imagen) {
    if (imagen.ancho == 0 || imagen.alto == 0) return std::nullopt;
    const auto [ancho, alto] = tamano_captura(imagen.ancho, imagen.alto);
    const size_t hilos = hilos_para(procesadores_disponibles());
    const ImagenRgba* fuente = &imagen;
    std::optional<ImagenRgba> reducida;
    if (ancho != imagen.ancho || alto != imagen.alto) {
        auto r = remuestrear(imagen, ancho, alto, grupo_captura(), hilos);
        if (!r) return std::nullopt;
        reducida = std::move(*r);
        fuente = &*reducida;
    }
    auto jpeg = comprimir_en_franjas(fuente->pixeles.data(), fuente->bytes_por_fila(), fuente->ancho, fuente->alto,
                                     {.calidad = CALIDAD_CAPTURA, .muestreo_completo = true},
                                     franjas_para(fuente->ancho, fuente->alto, hilos), grupo_captura(), hilos);
    if (!jpeg) return std::nullopt;
    return std::move(*jpeg);
}

std::optional<std::vector<uint8_t>> captura_para_ia(const Compartido& compartido) {
    std::shared_ptr<Lienzo> lienzo = con_estado(compartido, [](Estado& e) { return e.vista.imagen_remota; });
    if (!lienzo) return std::nullopt;
    std::optional<ImagenRgba> copia;
    {
        std::lock_guard l(lienzo->cerrojo);
        copia = lienzo->imagen;
    }
    if (!copia) return std::nullopt;
    return jpeg_para_ia(*copia);
}

}  // namespace brinvel
