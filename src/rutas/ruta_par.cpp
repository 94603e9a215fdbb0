#include "rutas/ruta_par.hpp"

#include <sodium.h>

#include <algorithm>

namespace brinvel::nodo {

std::vector<uint8_t> RutaPar::clave(const PuntoUdp& p0) {
    auto p = normalizar(p0);
    std::vector<uint8_t> k;
    if (p.address().is_v4()) {
        auto b = p.address().to_v4().to_bytes();
        k.assign(b.begin(), b.end());
    } else {
        auto b = p.address().to_v6().to_bytes();
        k.assign(b.begin(), b.end());
    }
    k.push_back(uint8_t(p.port() >> 8));
    k.push_back(uint8_t(p.port()));
    return k;
}

void RutaPar::agregar_candidato(const PuntoUdp& p, Reloj::time_point ahora) {
    if (p.port() == 0 || p.address().is_unspecified()) return;
    auto k = clave(p);
    if (cand_.count(k)) return;
    if (cand_.size() >= MAX_CANDIDATOS_PAR) {
        // Make room: forget the oldest address that never answered.
        auto peor = cand_.end();
        for (auto it = cand_.begin(); it != cand_.end(); ++it) {
            if (elegido_ && it->first == *elegido_) continue;
            if (it->second.second.ultimo_pong) continue;
            if (peor == cand_.end() || it->second.second.agregado < peor->second.second.agregado) peor = it;
        }
        if (peor == cand_.end()) return;
        cand_.erase(peor);
    }
    Candidato c;
    c.agregado = ahora;
    cand_.emplace(std::move(k), std::make_pair(normalizar(p), c));
}

Txid RutaPar::ping_a(const PuntoUdp& p, Reloj::time_point ahora) {
    agregar_candidato(p, ahora);
    Txid t;
    randombytes_buf(t.data(), t.size());
    for (auto it = en_vuelo_.begin(); it != en_vuelo_.end();)
        it = ahora - it->second.enviado > t_.vida_ping ? en_vuelo_.erase(it) : std::next(it);
    if (en_vuelo_.size() < 256) en_vuelo_.emplace(t, PingEnVuelo{normalizar(p), ahora});
    auto it = cand_.find(clave(p));
    if (it != cand_.end()) it->second.second.ultimo_ping = ahora;
    return t;
}

std::vector<std::pair<PuntoUdp, Txid>> RutaPar::pings_debidos(Reloj::time_point ahora) {
    std::vector<PuntoUdp> a_pingear;
    auto dir = directo(ahora);
    for (auto& [k, pc] : cand_) {
        auto& [p, c] = pc;
        bool es_elegido = dir && elegido_ && k == *elegido_;
        auto periodo = es_elegido ? t_.latido : dir ? t_.sondeo_lento : t_.sondeo;
        if (!c.ultimo_ping || ahora - *c.ultimo_ping >= periodo) a_pingear.push_back(p);
    }
    std::vector<std::pair<PuntoUdp, Txid>> r;
    for (auto& p : a_pingear) r.emplace_back(p, ping_a(p, ahora));
    return r;
}

bool RutaPar::confiable(const Candidato& c, Reloj::time_point ahora) const {
    return c.ultimo_pong && ahora - *c.ultimo_pong < t_.confianza;
}

bool RutaPar::pong(const Txid& txid, const PuntoUdp& desde, Reloj::time_point ahora) {
    auto v = en_vuelo_.find(txid);
    if (v == en_vuelo_.end()) return false;
    auto ping = v->second;
    en_vuelo_.erase(v);
    if (ahora - ping.enviado > t_.vida_ping) return false;  // stale: says nothing about the path now
    if (normalizar(desde) != ping.a) return false;          // answered from elsewhere: not this path
    auto k = clave(ping.a);
    auto it = cand_.find(k);
    if (it == cand_.end()) return false;
    auto& c = it->second.second;
    auto muestra = std::chrono::duration_cast<std::chrono::nanoseconds>(ahora - ping.enviado);
    c.rtt = c.ultimo_pong && c.rtt.count() ? (c.rtt * 7 + muestra) / 8 : muestra;
    c.ultimo_pong = ahora;

    if (elegido_ && *elegido_ == k) return false;
    if (elegido_) {
        auto actual = cand_.find(*elegido_);
        // Keep a trusted path unless the new one is clearly faster.
        if (actual != cand_.end() && confiable(actual->second.second, ahora) &&
            c.rtt * 10 >= actual->second.second.rtt * 8)
            return false;
    }
    elegido_ = k;
    return true;
}

std::optional<PuntoUdp> RutaPar::directo(Reloj::time_point ahora) const {
    if (!elegido_) return std::nullopt;
    auto it = cand_.find(*elegido_);
    if (it == cand_.end() || !confiable(it->second.second, ahora)) return std::nullopt;
    return it->second.first;
}

std::chrono::nanoseconds RutaPar::rtt_directo() const {
    if (!elegido_) return {};
    auto it = cand_.find(*elegido_);
    return it == cand_.end() ? std::chrono::nanoseconds{} : it->second.second.rtt;
}

bool RutaPar::pingueado_hace(const PuntoUdp& p, Reloj::time_point ahora, std::chrono::milliseconds ventana) const {
    auto it = cand_.find(clave(p));
    return it != cand_.end() && it->second.second.ultimo_ping && ahora - *it->second.second.ultimo_ping < ventana;
}

void RutaPar::sospechar(Reloj::time_point) {
    if (!elegido_) return;
    auto it = cand_.find(*elegido_);
    if (it == cand_.end()) return;
    it->second.second.ultimo_pong.reset();
    it->second.second.ultimo_ping.reset();  // so the next round pings it at once
}

bool RutaPar::toca_llamame(Reloj::time_point ahora, bool forzar) {
    if (!forzar && directo(ahora)) return false;
    auto minimo = forzar ? std::chrono::milliseconds(1000) : t_.llamame;
    if (ultimo_llamame_ && ahora - *ultimo_llamame_ < minimo) return false;
    ultimo_llamame_ = ahora;
    return true;
}

std::vector<PuntoUdp> RutaPar::candidatos() const {
    std::vector<PuntoUdp> r;
    for (auto& [k, pc] : cand_) r.push_back(pc.first);
    return r;
}

}  // namespace brinvel::nodo
