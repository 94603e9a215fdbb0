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

std::string bloque_de_cliente(const boost::asio::ip::address& a) {
    std::optional<boost::asio::ip::address_v4> v4;
    if (a.is_v4())
        v4 = a.to_v4();
    else if (a.to_v6().is_v4_mapped())
        v4 = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
    if (!v4) return clave_de_cliente(a);
    auto bytes = v4->to_bytes();
    bytes[3] = 0;
    return boost::asio::ip::address_v4(bytes).to_string() + "/24";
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
    std::swap(e.cerrar, cerrar);
    cupo_->a_la_fila(e, ++cupo_->turnos_);
}

void CupoPorCliente::Plaza::retener() {
    std::function<void()> cerrar;
    std::lock_guard l(cupo_->m_);
    auto& e = *entrada_;
    if (e.cedida) return;
    cupo_->a_la_fila(e, std::nullopt);
    cerrar = std::move(e.cerrar);
}

void CupoPorCliente::a_la_fila(Entrada& e, std::optional<uint64_t> turno) {
    auto& c = claves_[e.clave];
    auto& b = bloques_[e.bloque];
    auto rango = [](const Fila& f, const std::string& nombre) { return Rango{f.size(), f.begin()->first, nombre}; };
    if (!b.fila.empty()) orden_.erase(rango(b.fila, e.bloque));
    if (!c.fila.empty()) b.claves.erase(rango(c.fila, e.clave));
    if (e.turno) {
        c.fila.erase(*e.turno);
        b.fila.erase(*e.turno);
    }
    e.turno = turno;
    if (turno) {
        c.fila.emplace(*turno, &e);
        b.fila.emplace(*turno, &e);
    }
    if (!c.fila.empty()) b.claves.insert(rango(c.fila, e.clave));
    if (!b.fila.empty())
        orden_.insert(rango(b.fila, e.bloque));
    else
        bloques_.erase(e.bloque);
}

void CupoPorCliente::soltar(Entrada& e) {
    a_la_fila(e, std::nullopt);
    --total_;
    auto c = claves_.find(e.clave);
    if (c != claves_.end() && --c->second.n == 0) claves_.erase(c);
}

std::optional<std::function<void()>> CupoPorCliente::ceder() {
    if (orden_.empty()) return std::nullopt;
    const auto& bloque = bloques_.at(orden_.begin()->nombre);
    const auto& clave = claves_.at(bloque.claves.begin()->nombre);
    Entrada* e = clave.fila.begin()->second;
    auto cerrar = std::move(e->cerrar);
    soltar(*e);
    e->cedida = true;
    return cerrar;
}

std::optional<CupoPorCliente::Plaza> CupoPorCliente::tomar(const std::shared_ptr<CupoPorCliente>& cupo,
                                                           const std::string& clave, const std::string& bloque) {
    std::optional<std::function<void()>> cerrar;
    {
        std::lock_guard l(cupo->m_);
        auto it = cupo->claves_.find(clave);
        const size_t n = it == cupo->claves_.end() ? 0 : it->second.n;
        if (n >= cupo->maximo_) return std::nullopt;
        if (cupo->total_ >= cupo->maximo_total_) {
            cerrar = cupo->ceder();
            if (!cerrar) return std::nullopt;
        }
        ++cupo->claves_[clave].n;
        ++cupo->total_;
    }
    if (cerrar && *cerrar) (*cerrar)();
    auto e = std::make_shared<Entrada>();
    e->clave = clave;
    e->bloque = bloque;
    return Plaza(cupo, std::move(e));
}

size_t CupoPorCliente::en_uso(const std::string& clave) const {
    std::lock_guard l(m_);
    auto it = claves_.find(clave);
    return it == claves_.end() ? 0 : it->second.n;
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
