#include "clientes.hpp"

#include <algorithm>

namespace brinvel {

std::string clave_de_cliente(const boost::asio::ip::address& a) {
    if (a.is_v4()) return a.to_string();
    const auto v6 = a.to_v6();
    if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    auto bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

CupoPorCliente::Plaza::~Plaza() {
    if (!cupo_) return;
    std::function<void()> cerrar;  // destroyed after the lock goes
    std::lock_guard l(cupo_->m_);
    cerrar = std::move(entrada_->cerrar);
    if (!entrada_->cedida) cupo_->soltar(*entrada_);
}

void CupoPorCliente::Plaza::cedible(std::function<void()> cerrar) {
    std::lock_guard l(cupo_->m_);
    auto& e = *entrada_;
    if (e.cedida) return;
    auto& fila = cupo_->en_uso_[e.clave].cedibles;
    if (e.en_fila) fila.erase(*e.en_fila);
    e.cerrar = std::move(cerrar);
    e.en_fila = fila.insert(fila.end(), entrada_);
}

void CupoPorCliente::Plaza::retener() {
    std::function<void()> cerrar;
    std::lock_guard l(cupo_->m_);
    auto& e = *entrada_;
    if (e.en_fila) cupo_->en_uso_[e.clave].cedibles.erase(*e.en_fila);
    e.en_fila.reset();
    cerrar = std::move(e.cerrar);
}

void CupoPorCliente::soltar(Entrada& e) {
    auto it = en_uso_.find(e.clave);
    if (it == en_uso_.end()) return;
    if (e.en_fila) it->second.cedibles.erase(*e.en_fila);
    e.en_fila.reset();
    --total_;
    if (--it->second.n == 0) en_uso_.erase(it);
}

std::shared_ptr<CupoPorCliente::Entrada> CupoPorCliente::ceder_a(size_t n) {
    PorClave* mayor = nullptr;
    for (auto& [clave, c] : en_uso_)
        if (!c.cedibles.empty() && c.n > n + 1 && (!mayor || c.n > mayor->n)) mayor = &c;
    if (!mayor) return nullptr;
    auto e = mayor->cedibles.front();
    soltar(*e);
    e->cedida = true;
    return e;
}

std::optional<CupoPorCliente::Plaza> CupoPorCliente::tomar(const std::shared_ptr<CupoPorCliente>& cupo,
                                                           const std::string& clave) {
    std::function<void()> cerrar;
    {
        std::lock_guard l(cupo->m_);
        auto it = cupo->en_uso_.find(clave);
        const size_t n = it == cupo->en_uso_.end() ? 0 : it->second.n;
        if (n >= cupo->maximo_) return std::nullopt;
        if (cupo->total_ >= cupo->maximo_total_) {
            auto cedida = cupo->ceder_a(n);
            if (!cedida) return std::nullopt;
            cerrar = std::move(cedida->cerrar);
        }
        ++cupo->en_uso_[clave].n;
        ++cupo->total_;
    }
    if (cerrar) cerrar();
    auto e = std::make_shared<Entrada>();
    e->clave = clave;
    return Plaza(cupo, std::move(e));
}

size_t CupoPorCliente::en_uso(const std::string& clave) const {
    std::lock_guard l(m_);
    auto it = en_uso_.find(clave);
    return it == en_uso_.end() ? 0 : it->second.n;
}

size_t CupoPorCliente::en_uso() const {
    std::lock_guard l(m_);
    return total_;
}

LimitadorVentana::Admision LimitadorVentana::admitir(const std::string& clave, int64_t ahora) {
    std::lock_guard l(m_);
    if (ventanas_.size() >= maximo_claves_ && !ventanas_.count(clave)) {
        for (auto i = ventanas_.begin(); i != ventanas_.end();)
            i = ahora - i->second.inicio >= ventana_ ? ventanas_.erase(i) : std::next(i);
        if (ventanas_.size() >= maximo_claves_) return Admision::no_otra_vez;
    }
    auto [i, nueva] = ventanas_.try_emplace(clave, Ventana{ahora, 0});
    if (!nueva && ahora - i->second.inicio >= ventana_) i->second = Ventana{ahora, 0};
    if (i->second.cuenta >= por_ventana_) {
        // Counted one past the limit only to tell the first refusal apart.
        if (i->second.cuenta > por_ventana_) return Admision::no_otra_vez;
        ++i->second.cuenta;
        return Admision::no;
    }
    ++i->second.cuenta;
    return Admision::si;
}

}  // namespace brinvel
