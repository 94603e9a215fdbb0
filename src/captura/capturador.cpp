#include "captura/capturador.hpp"

#include "captura/geometria.hpp"
#include "captura/pantallas.hpp"
#include "captura/transformar.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <thread>

namespace brinvel {

Reloj::Instante RelojSistema::ahora() { return std::chrono::steady_clock::now(); }

void RelojSistema::dormir(std::chrono::steady_clock::duration d) { std::this_thread::sleep_for(d); }

Error error_de_captura(Error causa) { return std::move(causa).contexto("no se pudo capturar la pantalla"); }

uint32_t limite_de_ancho(uint32_t ancho_maximo) {
    if (ancho_maximo == 0) return 0;
    return std::clamp(ancho_maximo, ANCHO_LIMITE_MINIMO, ANCHO_LIMITE_MAXIMO);
}

std::optional<std::pair<uint32_t, uint32_t>> filas_danadas(const Danos& danos, const Limites& limites, uint32_t alto) {
    if (danos.todo || !(limites.alto > 0)) return std::nullopt;
    // A picture row mixes source rows up to two rows away once resampled.
    constexpr double MARGEN = 2;
    double desde = alto, hasta = 0;
    for (const auto& z : danos.zonas) {
        const double y0 = std::max(z.y, limites.y), y1 = std::min(z.y + z.alto, limites.y + limites.alto);
        const double x0 = std::max(z.x, limites.x), x1 = std::min(z.x + z.ancho, limites.x + limites.ancho);
        if (y0 >= y1 || x0 >= x1) continue;
        const double escala = double(alto) / limites.alto;
        desde = std::min(desde, std::floor((y0 - limites.y) * escala) - MARGEN);
        hasta = std::max(hasta, std::ceil((y1 - limites.y) * escala) + MARGEN);
    }
    if (desde >= hasta) return std::pair<uint32_t, uint32_t>{0, 0};
    return std::pair{static_cast<uint32_t>(std::clamp(desde, 0.0, double(alto))),
                     static_cast<uint32_t>(std::clamp(hasta, 0.0, double(alto)))};
}

Capturador::Capturador(ServicioPantallas& pantallas, uint32_t textura_maxima, Reloj::Instante inicio,
                       std::optional<unsigned> procesadores, ServicioDanos* danos)
    : pantallas_(pantallas),
      danos_(danos),
      lado_maximo_(std::max(textura_maxima, LADO_MINIMO_REDUCCION)),
      codificador_(procesadores),
      ultimo_cambio_(inicio),
      lista_tomada_(inicio - std::chrono::seconds(60)),
      limites_tomados_(lista_tomada_) {}

Resultado<ImagenRgba> Capturador::capturar(const Limites& limites, uint32_t limite) {
    auto vista = pantallas_.capturar(limites);
    if (!vista) return error_de_captura(std::move(vista).error());
    ImagenRgba imagen = std::move(repuesto_);
    repuesto_ = {};
    if (auto r = imagen_de_captura(*vista, imagen); !r) return error_de_captura(std::move(r).error());

    imagen = reducir_por_factor(std::move(imagen), lado_maximo_);
    if (limite != 0 && imagen.ancho > limite) {
        auto r = remuestrear_a_ancho(imagen, limite, codificador_.grupo(), hilos_para(codificador_.procesadores()));
        if (!r) return std::move(r).error();
        imagen = std::move(*r);
    }
    escribir_geometria({a_i32_saturado(limites.x), a_i32_saturado(limites.y), a_u32_saturado(limites.ancho),
                        a_u32_saturado(limites.alto)});
    return imagen;
}

ResultadoCiclo Capturador::ciclo(Reloj::Instante ahora, size_t indice_pantalla, uint32_t ancho_maximo) {
    if (indice_pantalla != indice_) {
        previa_.reset();
        indice_ = indice_pantalla;
    }
    const uint32_t limite = limite_de_ancho(ancho_maximo);

    if (lista_.empty() || ahora - lista_tomada_ > VIGENCIA_LISTA_PANTALLAS) {
        lista_ = pantallas_activas(pantallas_);
        lista_tomada_ = ahora;
    }
    if (lista_.empty()) return FalloCiclo{Error("no hay pantalla que capturar")};
    const IdPantalla id = lista_[std::min(indice_, lista_.size() - 1)];

    // Asked before the capture: what is drawn during it shows up next time.
    const Danos danos = danos_ ? danos_->tomar() : Danos::completos();
    // Nothing repainted: the bounds are those of the last picture, asked
    // again as often as the display list. Asking costs the X server two
    // round trips, most of what a still cycle costs.
    const bool mismos_limites = danos.nada() && toma_ && toma_->id == id && toma_->limite == limite &&
                                ahora - limites_tomados_ <= VIGENCIA_LISTA_PANTALLAS;
    const Limites limites = mismos_limites ? toma_->limites : pantallas_.limites(id);
    if (!mismos_limites) limites_tomados_ = ahora;
    const Toma toma{id, limites, limite};
    std::optional<std::pair<uint32_t, uint32_t>> filas;  // rows to compare; none: all
    if (previa_ && toma_ == toma) {
        filas = filas_danadas(danos, limites, previa_->alto);
        if (filas && filas->first >= filas->second) {
            escribir_geometria({a_i32_saturado(limites.x), a_i32_saturado(limites.y), a_u32_saturado(limites.ancho),
                                a_u32_saturado(limites.alto)});
            return sin_captura(ahora);
        }
    }

    Resultado<ImagenRgba> capturada = Error("");
    try {
        capturada = capturar(limites, limite);
    } catch (const std::bad_alloc&) {
        return FalloCiclo{error_de_captura(Error("sin memoria"))};
    }
    if (!capturada) return FalloCiclo{std::move(capturada).error()};
    ImagenRgba& imagen = *capturada;

    std::vector<PosicionMosaico> posiciones;
    if (previa_ && previa_->ancho == imagen.ancho && previa_->alto == imagen.alto) {
        posiciones = filas ? mosaicos_cambiados(imagen, *previa_, filas->first, filas->second)
                           : mosaicos_cambiados(imagen, *previa_);
    } else {
        pendientes_.clear();
        posiciones = posiciones_de_rejilla(imagen.ancho, imagen.alto);
    }
    toma_ = toma;

    int calidad = CALIDAD_CAMBIO;
    if (!posiciones.empty()) {
        ultimo_cambio_ = ahora;
        pendientes_.insert(posiciones.begin(), posiciones.end());
    } else if (pendientes_.empty() || ahora - ultimo_cambio_ < REPOSO_PARA_CALIDAD) {
        repuesto_ = std::move(imagen);
        return SinEnvio{};
    } else {
        posiciones.assign(pendientes_.begin(), pendientes_.end());
        pendientes_.clear();
        calidad = CALIDAD_REPOSO;
    }

    auto mosaicos = codificador_.codificar_en_paralelo(imagen, posiciones, calidad);
    if (!mosaicos) return FinCaptura{std::move(mosaicos).error()};

    CuadroPantalla cuadro{imagen.ancho, imagen.alto, std::move(*mosaicos), std::nullopt};
    if (previa_) repuesto_ = std::move(*previa_);
    previa_ = std::move(imagen);
    return cuadro;
}

ResultadoCiclo Capturador::sin_captura(Reloj::Instante ahora) {
    if (pendientes_.empty() || ahora - ultimo_cambio_ < REPOSO_PARA_CALIDAD) return SinEnvio{};
    // The screen did not change: the previous picture is what it shows.
    const std::vector<PosicionMosaico> posiciones(pendientes_.begin(), pendientes_.end());
    pendientes_.clear();
    auto mosaicos = codificador_.codificar_en_paralelo(*previa_, posiciones, CALIDAD_REPOSO);
    if (!mosaicos) return FinCaptura{std::move(mosaicos).error()};
    return CuadroPantalla{previa_->ancho, previa_->alto, std::move(*mosaicos), std::nullopt};
}

void repetir_ciclos(const CeldasCaptura& celdas, uint32_t textura_maxima, const EnviarCuadro& enviar,
                    ServicioPantallas& pantallas, Reloj& reloj) {
    if (celdas.detener->load()) return;
    const std::unique_ptr<ServicioDanos> danos = pantallas.danos();
    Capturador capturador(pantallas, textura_maxima, reloj.ahora(), procesadores_disponibles(), danos.get());
    for (;;) {
        const auto inicio = reloj.ahora();
        auto r = capturador.ciclo(inicio, celdas.indice_pantalla->load(), celdas.ancho_maximo->load());
        if (auto* cuadro = std::get_if<CuadroPantalla>(&r)) {
            if (!enviar(std::move(*cuadro))) return;
        } else if (auto* fallo = std::get_if<FalloCiclo>(&r)) {
            std::fprintf(stderr, "%s\n", fallo->error.mostrar().c_str());
            reloj.dormir(PAUSA_TRAS_FALLO);
        } else if (auto* fin = std::get_if<FinCaptura>(&r)) {
            std::fprintf(stderr, "captura: %s\n", fin->error.mostrar().c_str());
            return;
        }
        const auto pasado = reloj.ahora() - inicio;
        if (pasado < CICLO_MINIMO) reloj.dormir(CICLO_MINIMO - pasado);
        if (celdas.detener->load()) return;
    }
}

}  // namespace brinvel
