#include "dobles/pantallas_falsas.hpp"

#include <cstring>
#include <utility>

namespace brinvel {

void PantallasFalsas::poner(std::vector<PantallaFalsa> pantallas) {
    std::lock_guard l(m_);
    pantallas_ = std::move(pantallas);
}

void PantallasFalsas::fallar_lista(bool fallar) {
    std::lock_guard l(m_);
    fallar_lista_ = fallar;
}

size_t PantallasFalsas::listados() const {
    std::lock_guard l(m_);
    return listados_;
}

size_t PantallasFalsas::limites_pedidos() const {
    std::lock_guard l(m_);
    return limites_pedidos_;
}

std::vector<Limites> PantallasFalsas::capturas() const {
    std::lock_guard l(m_);
    return capturas_;
}

class PantallasFalsas::Danos final : public ServicioDanos {
public:
    explicit Danos(PantallasFalsas& p) : p_(p) {}
    brinvel::Danos tomar() override {
        std::lock_guard l(p_.m_);
        brinvel::Danos r;
        r.todo = std::exchange(p_.primer_informe_, false);
        r.zonas = std::exchange(p_.zonas_, {});
        return r;
    }

private:
    PantallasFalsas& p_;
};

void PantallasFalsas::con_danos() {
    std::lock_guard l(m_);
    con_danos_ = true;
    primer_informe_ = true;
}

void PantallasFalsas::danar(Limites zona) {
    std::lock_guard l(m_);
    zonas_.push_back(zona);
}

std::unique_ptr<ServicioDanos> PantallasFalsas::danos() {
    std::lock_guard l(m_);
    if (!con_danos_) return nullptr;
    return std::make_unique<Danos>(*this);
}

Resultado<std::vector<IdPantalla>> PantallasFalsas::pantallas(size_t maximo) {
    std::lock_guard l(m_);
    ++listados_;
    if (fallar_lista_) return Error("lista de pantallas no disponible");
    std::vector<IdPantalla> r;
    for (const auto& p : pantallas_)
        if (r.size() < maximo) r.push_back(p.id);
    return r;
}

Limites PantallasFalsas::limites(IdPantalla id) {
    std::lock_guard l(m_);
    ++limites_pedidos_;
    for (const auto& p : pantallas_)
        if (p.id == id) return p.limites;
    return {};
}

bool PantallasFalsas::es_principal(IdPantalla id) {
    std::lock_guard l(m_);
    for (const auto& p : pantallas_)
        if (p.id == id) return p.principal;
    return false;
}

uint32_t PantallasFalsas::numero_modelo(IdPantalla id) {
    std::lock_guard l(m_);
    for (const auto& p : pantallas_)
        if (p.id == id) return p.modelo;
    return 0;
}

Resultado<VistaCaptura> PantallasFalsas::capturar(const Limites& r) {
    std::lock_guard l(m_);
    capturas_.push_back(r);
    for (const auto& p : pantallas_) {
        if (p.limites != r) continue;
        if (p.fallo) return Error(*p.fallo);
        VistaCaptura v;
        if (!p.bgra.empty()) {
            entregado_ = p.bgra;
            v.ancho = p.ancho;
            v.alto = p.alto;
            v.paso = p.paso;
        } else {
            v.ancho = static_cast<uint32_t>(r.ancho);
            v.alto = static_cast<uint32_t>(r.alto);
            v.paso = size_t{v.ancho} * 4;
            entregado_.resize(v.paso * v.alto);
            for (size_t i = 0; i < entregado_.size(); i += 4) std::memcpy(&entregado_[i], &p.color, 4);
        }
        v.bytes = entregado_;
        return v;
    }
    return Error("Failed to copy data");
}

}  // namespace brinvel
