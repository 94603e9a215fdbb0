#include "captura/pila_jpeg.hpp"

#include "captura/marcas_jpeg.hpp"

#include <algorithm>
#include <new>

namespace brinvel {

bool apilable(uint32_t alto, const AjustesJpeg& ajustes) { return alto > 0 && alto % lado_mcu(ajustes) == 0; }

Resultado<void> PilaJpeg::codificar(CompresorJpeg& compresor, std::span<const uint8_t* const> origenes, size_t paso,
                                    uint32_t ancho, uint32_t alto, const AjustesJpeg& ajustes,
                                    std::vector<std::vector<uint8_t>>& jpegs) {
    jpegs.clear();
    if (!apilable(alto, ajustes)) return Error("altura que no llena filas de MCU");
    if (ancho == 0 || ancho > LADO_MAXIMO_JPEG) return Error("anchura fuera de lo que cabe en JPEG");
    const size_t mcu = lado_mcu(ajustes);
    if ((ancho + mcu - 1) / mcu * (alto / mcu) > INTERVALO_REINICIO_MAXIMO)
        return Error("imagen demasiado grande para apilar");
    // The stack's height must stay within what SOF0 can state.
    const size_t por_pila = LADO_MAXIMO_JPEG / alto;
    try {
        jpegs.reserve(origenes.size());
    } catch (const std::bad_alloc&) {
        return Error("sin memoria para los JPEG");
    }
    for (size_t i = 0; i < origenes.size(); i += por_pila) {
        const auto parte = origenes.subspan(i, std::min(por_pila, origenes.size() - i));
        if (auto r = una_pila(compresor, parte, paso, ancho, alto, ajustes, jpegs); !r) {
            jpegs.clear();
            return r;
        }
    }
    return {};
}

Resultado<void> PilaJpeg::una_pila(CompresorJpeg& compresor, std::span<const uint8_t* const> origenes, size_t paso,
                                   uint32_t ancho, uint32_t alto, const AjustesJpeg& ajustes,
                                   std::vector<std::vector<uint8_t>>& jpegs) {
    const size_t mcu = lado_mcu(ajustes);
    AjustesJpeg a = ajustes;
    a.sin_tablas = false;
    a.intervalo_reinicio = static_cast<uint16_t>((ancho + mcu - 1) / mcu * (alto / mcu));
    try {
        filas_.resize(origenes.size() * alto);
        for (size_t k = 0; k < origenes.size(); ++k)
            for (uint32_t j = 0; j < alto; ++j) filas_[k * alto + j] = origenes[k] + j * paso;
        intervalos_.clear();
        intervalos_.reserve(origenes.size());
    } catch (const std::bad_alloc&) {
        return Error("sin memoria para apilar");
    }
    auto pila = compresor.comprimir_filas(filas_, ancho, a);
    if (!pila) return std::move(pila).error().contexto("no se pudo comprimir la pila");
    const auto inicio = inicio_de_datos(*pila);
    auto encabezados = encabezados_sin_dri(*pila);
    if (!inicio || !encabezados || !fijar_alto(*encabezados, static_cast<uint16_t>(alto)))
        return Error("pila sin encabezados JPEG");
    if (!partir_en_intervalos(pila->subspan(*inicio), intervalos_) || intervalos_.size() != origenes.size())
        return Error("la pila no tiene un intervalo por imagen");
    try {
        for (const auto& datos : intervalos_) {
            std::vector<uint8_t> j;
            j.reserve(encabezados->size() + datos.size() + 2);
            j.insert(j.end(), encabezados->begin(), encabezados->end());
            j.insert(j.end(), datos.begin(), datos.end());
            j.push_back(MARCA);
            j.push_back(MARCA_EOI);
            jpegs.push_back(std::move(j));
        }
    } catch (const std::bad_alloc&) {
        return Error("sin memoria para los JPEG");
    }
    return {};
}

}  // namespace brinvel
