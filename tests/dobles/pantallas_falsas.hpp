// In-memory displays for tests: scripted bounds, flags and pictures.
#pragma once

#include "plataforma/danos.hpp"
#include "plataforma/pantallas.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brinvel {

struct PantallaFalsa {
    IdPantalla id = 0;
    Limites limites;
    bool principal = false;
    uint32_t modelo = 0;
    // Pixels handed out by a capture: blue, green, red, alpha rows of `paso`
    // bytes. Empty: a picture of the bounds' size made of `color`.
    uint32_t ancho = 0;
    uint32_t alto = 0;
    size_t paso = 0;
    std::vector<uint8_t> bgra;
    uint32_t color = 0xFF203040;       // little-endian B, G, R, A
    std::optional<std::string> fallo;  // capture fails with this cause
};

// Passes every call on to another service; tests override what they watch.
class PantallasReenviadas : public ServicioPantallas {
public:
    explicit PantallasReenviadas(std::shared_ptr<ServicioPantallas> real) : real_(std::move(real)) {}
    Resultado<std::vector<IdPantalla>> pantallas(size_t maximo) override { return real_->pantallas(maximo); }
    Limites limites(IdPantalla id) override { return real_->limites(id); }
    bool es_principal(IdPantalla id) override { return real_->es_principal(id); }
    uint32_t numero_modelo(IdPantalla id) override { return real_->numero_modelo(id); }
    Resultado<VistaCaptura> capturar(const Limites& r) override { return real_->capturar(r); }
    std::unique_ptr<ServicioDanos> danos() override { return real_->danos(); }

private:
    std::shared_ptr<ServicioPantallas> real_;
};

// Thread-safe: a test changes the displays while the capture thread uses them.
class PantallasFalsas final : public ServicioPantallas {
public:
    void poner(std::vector<PantallaFalsa> pantallas);
    // Changes one display in place (found by id).
    template <class F>
    void cambiar(IdPantalla id, F&& f) {
        std::lock_guard l(m_);
        for (auto& p : pantallas_)
            if (p.id == id) f(p);
    }
    void fallar_lista(bool fallar);

    size_t listados() const;
    size_t limites_pedidos() const;
    std::vector<Limites> capturas() const;

    // From now on `danos()` gives a service that reports what `danar` was
    // told (its first report is "everything", as a new one's is).
    void con_danos();
    void danar(Limites zona);

    Resultado<std::vector<IdPantalla>> pantallas(size_t maximo) override;
    Limites limites(IdPantalla id) override;
    bool es_principal(IdPantalla id) override;
    uint32_t numero_modelo(IdPantalla id) override;
    Resultado<VistaCaptura> capturar(const Limites& rectangulo) override;
    std::unique_ptr<ServicioDanos> danos() override;

private:
    class Danos;

    mutable std::mutex m_;
    std::vector<PantallaFalsa> pantallas_;
    bool fallar_lista_ = false;
    size_t listados_ = 0;
    size_t limites_pedidos_ = 0;
    std::vector<Limites> capturas_;
    std::vector<uint8_t> entregado_;  // backs the last capture's view
    bool con_danos_ = false;
    bool primer_informe_ = true;
    std::vector<Limites> zonas_;
};

}  // namespace brinvel
