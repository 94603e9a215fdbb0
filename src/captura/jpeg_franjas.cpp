#include "captura/jpeg_franjas.hpp"

#include "captura/marcas_jpeg.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <span>

namespace brinvel {

size_t franjas_para(uint32_t ancho, uint32_t alto, size_t hilos) {
    return std::clamp<size_t>(size_t{ancho} * alto / PIXELES_MINIMOS_FRANJA, 1,
                              std::max<size_t>(hilos, 1) * FRANJAS_POR_HILO);
}

namespace {

struct Franja {
    std::vector<uint8_t> bytes;
    std::optional<Error> error;
    size_t inicio = 0;  // of the entropy-coded data
};

}  // namespace

Resultado<std::vector<uint8_t>> comprimir_en_franjas(const uint8_t* pixeles, size_t paso, uint32_t ancho, uint32_t alto,
                                                     const AjustesJpeg& ajustes, size_t franjas,
                                                     GrupoTrabajadores& grupo, size_t hilos) {
    AjustesJpeg base = ajustes;
    base.intervalo_reinicio = 0;
    base.sin_tablas = false;
    const size_t mcu = lado_mcu(base);
    const size_t mcus_fila = (size_t{ancho} + mcu - 1) / mcu;
    const size_t filas_mcu = (size_t{alto} + mcu - 1) / mcu;
    size_t por_franja = 0;
    // Anything the single stream refuses is left to it.
    if (ancho > 0 && alto > 0 && ancho <= LADO_MAXIMO_JPEG && alto <= LADO_MAXIMO_JPEG) {
        franjas = std::max<size_t>(franjas, 1);
        por_franja = std::min((filas_mcu + franjas - 1) / franjas, INTERVALO_REINICIO_MAXIMO / mcus_fila);
    }
    const size_t n = por_franja == 0 ? 1 : (filas_mcu + por_franja - 1) / por_franja;
    if (n <= 1) {
        CompresorJpeg c;
        return c.comprimir(pixeles, paso, ancho, alto, base);
    }

    const size_t alto_franja = por_franja * mcu;
    std::vector<Franja> partes(n);
    const size_t lotes = std::clamp<size_t>(std::min(n, hilos), 1, MAXIMO_HILOS_TRABAJO);
    // Each thread takes the next strip not yet taken, so one that the system
    // holds back leaves its share to the others.
    std::atomic<size_t> siguiente{0};
    const std::function<void(size_t)> trabajo = [&](size_t) {
        CompresorJpeg c;
        for (size_t k = siguiente++; k < n; k = siguiente++) {
            const size_t y = k * alto_franja;
            const auto h = static_cast<uint32_t>(std::min(alto_franja, alto - y));
            AjustesJpeg a = base;
            // The first strip carries the headers, with the interval every
            // strip but the last fills exactly; the others are data only.
            if (k == 0)
                a.intervalo_reinicio = static_cast<uint16_t>(por_franja * mcus_fila);
            else
                a.sin_tablas = true;
            auto r = c.comprimir(pixeles + y * paso, paso, ancho, h, a);
            if (!r) {
                partes[k].error = std::move(r).error();
                continue;
            }
            partes[k].bytes = std::move(*r);
        }
    };
    if (auto e = grupo.ejecutar(lotes, trabajo); !e)
        return std::move(e).error().contexto("no se pudo comprimir el JPEG");

    size_t total = 0;
    for (size_t k = 0; k < n; ++k) {
        Franja& f = partes[k];
        if (f.error) return std::move(*f.error).contexto("no se pudo comprimir una franja del JPEG");
        const auto inicio = inicio_de_datos(f.bytes);
        if (!inicio || !termina_en_eoi(f.bytes) || *inicio + 2 > f.bytes.size())
            return Error("franja del JPEG sin forma de archivo");
        // The first strip keeps its headers, which must state the whole height.
        f.inicio = k == 0 ? 0 : *inicio;
        if (k == 0 && !fijar_alto(f.bytes, static_cast<uint16_t>(alto))) return Error("franja del JPEG sin SOF0");
        total += f.bytes.size() - f.inicio;
    }

    // Each strip's EOI gives way to the next restart marker, the last one's stays.
    std::vector<uint8_t> r;
    r.reserve(total);
    for (size_t k = 0; k < n; ++k) {
        const Franja& f = partes[k];
        if (k > 0) {
            r.push_back(MARCA);
            r.push_back(static_cast<uint8_t>(MARCA_RST0 + (k - 1) % MARCAS_RST));
        }
        const size_t fin = k + 1 < n ? f.bytes.size() - 2 : f.bytes.size();
        r.insert(r.end(), f.bytes.begin() + static_cast<ptrdiff_t>(f.inicio),
                 f.bytes.begin() + static_cast<ptrdiff_t>(fin));
    }
    return r;
}

}  // namespace brinvel
