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
    std::lock_guard l(cupo_->m_);
    auto it = cupo_->en_uso_.find(clave_);
    if (it != cupo_->en_uso_.end() && --it->second == 0) cupo_->en_uso_.erase(it);
}

std::optional<CupoPorCliente::Plaza> CupoPorCliente::tomar(const std::shared_ptr<CupoPorCliente>& cupo,
                                                           const std::string& clave) {
    std::lock_guard l(cupo->m_);
    size_t& n = cupo->en_uso_[clave];
    if (n >= cupo->maximo_) {
        if (n == 0) cupo->en_uso_.erase(clave);
        return std::nullopt;
    }
    ++n;
    return Plaza(cupo, clave);
}

size_t CupoPorCliente::en_uso(const std::string& clave) const {
    std::lock_guard l(m_);
    auto it = en_uso_.find(clave);
    return it == en_uso_.end() ? 0 : it->second;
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
