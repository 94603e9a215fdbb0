// The capture loop of the helped computer and one cycle of it: photograph the chosen display, shrink it to
// what the technician can show, compare it tile by tile with the last picture
// sent, and encode the tiles that go out.
#pragma once

#include "base/error.hpp"
#include "captura/cuadro.hpp"
#include "captura/imagen.hpp"
#include "captura/mosaicos.hpp"
#include "plataforma/danos.hpp"
#include "plataforma/pantallas.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

namespace brinvel {

using namespace std::chrono_literals;

constexpr uint32_t LADO_MINIMO_REDUCCION = 1024;
constexpr uint32_t ANCHO_LIMITE_MINIMO = 640;
constexpr uint32_t ANCHO_LIMITE_MAXIMO = 7680;
constexpr std::chrono::milliseconds VIGENCIA_LISTA_PANTALLAS = 5s;
constexpr std::chrono::milliseconds REPOSO_PARA_CALIDAD = 350ms;
constexpr std::chrono::milliseconds CICLO_MINIMO = 50ms;
constexpr std::chrono::milliseconds PAUSA_TRAS_FALLO = 500ms;

// Monotonic time, replaceable in tests.
class Reloj {
public:
    using Instante = std::chrono::steady_clock::time_point;
    virtual ~Reloj() = default;
    virtual Instante ahora() = 0;
    virtual void dormir(std::chrono::steady_clock::duration d) = 0;
};

class RelojSistema final : public Reloj {
public:
    Instante ahora() override;
    void dormir(std::chrono::steady_clock::duration d) override;
};

// "no se pudo capturar la pantalla: {}"
Error error_de_captura(Error causa);

// The width limit in force: 0 stays 0, anything else is brought into 640..7680.
uint32_t limite_de_ancho(uint32_t ancho_maximo);

// Outcomes of one cycle.
struct SinEnvio {};
struct FalloCiclo {
    Error error;
};
struct FinCaptura {
    Error error;
};
using ResultadoCiclo = std::variant<SinEnvio, CuadroPantalla, FalloCiclo, FinCaptura>;

// Rows of the picture (of `alto` rows, showing the display at `limites`)
// that the repainted areas touch, with a margin for the resampling filters:
// [desde, hasta), empty when none; nothing when unknown (all rows).
std::optional<std::pair<uint32_t, uint32_t>> filas_danadas(const Danos& danos, const Limites& limites, uint32_t alto);

// The state of one run of the loop. With `danos`, a cycle whose display
// reported no repaint since the last capture captures nothing and asks the
// display's bounds only as often as the list, and a capture compares only the
// bands of the repainted rows.
class Capturador {
public:
    Capturador(ServicioPantallas& pantallas, uint32_t textura_maxima, Reloj::Instante inicio,
               std::optional<unsigned> procesadores = procesadores_disponibles(), ServicioDanos* danos = nullptr);

    ResultadoCiclo ciclo(Reloj::Instante ahora, size_t indice_pantalla, uint32_t ancho_maximo);

    // Tiles sent at quality 70 since the last quality-92 pass.
    const std::set<PosicionMosaico>& pendientes() const { return pendientes_; }

private:
    Resultado<ImagenRgba> capturar(const Limites& limites, uint32_t limite);
    // A cycle without a new picture: the quality pass when it is due.
    ResultadoCiclo sin_captura(Reloj::Instante ahora);

    // What the previous picture was taken of.
    struct Toma {
        IdPantalla id = 0;
        Limites limites;
        uint32_t limite = 0;

        bool operator==(const Toma&) const = default;
    };

    ServicioPantallas& pantallas_;
    ServicioDanos* danos_;
    std::optional<Toma> toma_;
    const uint32_t lado_maximo_;
    CodificadorParalelo codificador_;
    std::optional<ImagenRgba> previa_;
    ImagenRgba repuesto_;  // memory of a dropped picture, reused by the next capture
    std::set<PosicionMosaico> pendientes_;
    Reloj::Instante ultimo_cambio_;
    std::vector<IdPantalla> lista_;
    Reloj::Instante lista_tomada_;
    Reloj::Instante limites_tomados_;
    size_t indice_ = 0;
};

// The session's cells that the loop reads once per cycle: the session writes
// them while the capture thread reads them. A new record holds fresh cells.
struct CeldasCaptura {
    std::shared_ptr<std::atomic<bool>> detener = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<size_t>> indice_pantalla = std::make_shared<std::atomic<size_t>>(0);
    std::shared_ptr<std::atomic<uint32_t>> ancho_maximo = std::make_shared<std::atomic<uint32_t>>(0);  // 0: no limit
};

// Hands one update on, waiting while there is no room; false when nobody
// receives any more.
using EnviarCuadro = std::function<bool(CuadroPantalla&&)>;

// Cycles about every 50 ms until `detener` is seen set at a cycle boundary or
// `enviar` fails. A failed cycle prints its error as one line on standard
// error and pauses 500 ms. Repaint reports come from `pantallas.danos()`
// where the system has them.
void repetir_ciclos(const CeldasCaptura& celdas, uint32_t textura_maxima, const EnviarCuadro& enviar,
                    ServicioPantallas& pantallas, Reloj& reloj);

}  // namespace brinvel
