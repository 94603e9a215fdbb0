#include "rutas/disco.hpp"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace brinvel::nodo {

namespace ip = boost::asio::ip;

namespace {

enum : uint8_t { TIPO_PING = 1, TIPO_PONG = 2, TIPO_LLAMAME = 3 };
constexpr size_t CABECERA = MAGIA_DISCO.size() + 32 + crypto_box_NONCEBYTES;
constexpr size_t MAX_COMPARTIDAS = 4096;
std::atomic<uint64_t> g_calculadas{0};

void poner_punto(std::vector<uint8_t>& v, const PuntoUdp& p0) {
    auto p = normalizar(p0);
    if (p.address().is_v4()) {
        v.push_back(4);
        auto b = p.address().to_v4().to_bytes();
        v.insert(v.end(), b.begin(), b.end());
    } else {
        v.push_back(6);
        auto b = p.address().to_v6().to_bytes();
        v.insert(v.end(), b.begin(), b.end());
    }
    v.push_back(uint8_t(p.port() >> 8));
    v.push_back(uint8_t(p.port()));
}

std::optional<PuntoUdp> leer_punto(std::span<const uint8_t>& s) {
    if (s.empty()) return std::nullopt;
    uint8_t fam = s[0];
    size_t n = fam == 4 ? 4 : fam == 6 ? 16 : 0;
    if (n == 0 || s.size() < 1 + n + 2) return std::nullopt;
    ip::address a;
    if (fam == 4) {
        ip::address_v4::bytes_type b;
        std::copy_n(s.begin() + 1, 4, b.begin());
        a = ip::address_v4(b);
    } else {
        ip::address_v6::bytes_type b;
        std::copy_n(s.begin() + 1, 16, b.begin());
        a = ip::address_v6(b);
    }
    uint16_t puerto = uint16_t(s[1 + n] << 8 | s[2 + n]);
    s = s.subspan(3 + n);
    return PuntoUdp(a, puerto);
}

LlavePublica llave_en(const uint8_t* p) {
    LlavePublica l;
    std::memcpy(l.data(), p, LlavePublica::size());
    return l;
}

}  // namespace

PuntoUdp normalizar(const PuntoUdp& p) {
    if (p.address().is_v6()) {
        auto v6 = p.address().to_v6();
        if (v6.is_v4_mapped()) return PuntoUdp(ip::make_address_v4(ip::v4_mapped, v6), p.port());
    }
    return p;
}

bool es_disco(std::span<const uint8_t> paquete) {
    return paquete.size() >= MAGIA_DISCO.size() && std::equal(MAGIA_DISCO.begin(), MAGIA_DISCO.end(), paquete.begin());
}

std::optional<LlavePublica> remitente_disco(std::span<const uint8_t> paquete) {
    if (!es_disco(paquete) || paquete.size() < CABECERA) return std::nullopt;
    return llave_en(paquete.data() + MAGIA_DISCO.size());
}

std::vector<uint8_t> codificar_disco(const MensajeDisco& m) {
    std::vector<uint8_t> v;
    if (auto* p = std::get_if<PingDisco>(&m)) {
        v.push_back(TIPO_PING);
        v.insert(v.end(), p->txid.begin(), p->txid.end());
    } else if (auto* p = std::get_if<PongDisco>(&m)) {
        v.push_back(TIPO_PONG);
        v.insert(v.end(), p->txid.begin(), p->txid.end());
        poner_punto(v, p->visto);
    } else {
        auto& l = std::get<LlamameDisco>(m);
        v.push_back(TIPO_LLAMAME);
        size_t n = std::min(l.candidatos.size(), MAX_CANDIDATOS);
        v.push_back(uint8_t(n));
        for (size_t i = 0; i < n; ++i) poner_punto(v, l.candidatos[i]);
    }
    return v;
}

std::optional<MensajeDisco> decodificar_disco(std::span<const uint8_t> s) {
    if (s.empty()) return std::nullopt;
    uint8_t tipo = s[0];
    s = s.subspan(1);
    auto leer_txid = [&](Txid& t) {
        if (s.size() < t.size()) return false;
        std::copy_n(s.begin(), t.size(), t.begin());
        s = s.subspan(t.size());
        return true;
    };
    switch (tipo) {
        case TIPO_PING: {
            PingDisco p;
            if (!leer_txid(p.txid)) return std::nullopt;
            return p;
        }
        case TIPO_PONG: {
            PongDisco p;
            if (!leer_txid(p.txid)) return std::nullopt;
            auto visto = leer_punto(s);
            if (!visto) return std::nullopt;
            p.visto = *visto;
            return p;
        }
        case TIPO_LLAMAME: {
            if (s.empty()) return std::nullopt;
            size_t n = s[0];
            s = s.subspan(1);
            if (n > MAX_CANDIDATOS) return std::nullopt;
            LlamameDisco l;
            for (size_t i = 0; i < n; ++i) {
                auto p = leer_punto(s);
                if (!p) return std::nullopt;
                l.candidatos.push_back(*p);
            }
            return l;
        }
        default:
            return std::nullopt;
    }
}

CajaDisco::CajaDisco(const Secreto& secreto) {
    if (sodium_init() < 0) std::abort();
    uint8_t pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(pk, sk, secreto.data());
    propia_ = llave_en(pk);
    crypto_sign_ed25519_sk_to_curve25519(x_secreta_.data(), sk);
    sodium_memzero(sk, sizeof sk);
}

CajaDisco::~CajaDisco() {
    sodium_memzero(x_secreta_.data(), x_secreta_.size());
    for (auto& [k, v] : compartidas_)
        if (v) sodium_memzero(v->data(), v->size());
}

void CajaDisco::olvidar(const LlavePublica& otro) {
    std::lock_guard l(m_);
    auto it = compartidas_.find(otro);
    if (it == compartidas_.end()) return;
    if (it->second) sodium_memzero(it->second->data(), it->second->size());
    compartidas_.erase(it);
}

const uint8_t* CajaDisco::compartida(const LlavePublica& otro) {
    // Called with m_ held.
    auto it = compartidas_.find(otro);
    if (it == compartidas_.end()) {
        if (compartidas_.size() >= MAX_COMPARTIDAS) compartidas_.clear();
        std::optional<std::array<uint8_t, 32>> k;
        uint8_t x_publica[crypto_box_PUBLICKEYBYTES];
        if (crypto_sign_ed25519_pk_to_curve25519(x_publica, otro.bytes.data()) == 0) {
            k.emplace();
            if (crypto_box_beforenm(k->data(), x_publica, x_secreta_.data()) != 0) k.reset();
            ++g_calculadas;
        }
        it = compartidas_.emplace(otro, k).first;
    }
    return it->second ? it->second->data() : nullptr;
}

std::vector<uint8_t> CajaDisco::sellar(const LlavePublica& destino, const MensajeDisco& m) {
    auto claro = codificar_disco(m);
    std::vector<uint8_t> v(CABECERA + crypto_box_MACBYTES + claro.size());
    std::copy(MAGIA_DISCO.begin(), MAGIA_DISCO.end(), v.begin());
    std::copy(propia_.bytes.begin(), propia_.bytes.end(), v.begin() + MAGIA_DISCO.size());
    uint8_t* nonce = v.data() + MAGIA_DISCO.size() + 32;
    randombytes_buf(nonce, crypto_box_NONCEBYTES);
    std::lock_guard l(m_);
    const uint8_t* k = compartida(destino);
    if (!k) return {};
    crypto_box_easy_afternm(v.data() + CABECERA, claro.data(), claro.size(), nonce, k);
    return v;
}

bool CajaDisco::ficha_nueva(std::chrono::steady_clock::time_point ahora) {
    // Called with m_ held.
    if (relleno_ != std::chrono::steady_clock::time_point{} && ahora > relleno_) {
        double s = std::chrono::duration<double>(ahora - relleno_).count();
        fichas_ = std::min(MAX_LLAVES_NUEVAS_RAFAGA, fichas_ + s * LLAVES_NUEVAS_POR_SEGUNDO);
    }
    if (ahora > relleno_) relleno_ = ahora;
    if (fichas_ < 1) return false;
    fichas_ -= 1;
    return true;
}

uint64_t llaves_disco_calculadas_para_pruebas() { return g_calculadas.load(); }

std::optional<std::pair<LlavePublica, MensajeDisco>> CajaDisco::abrir(std::span<const uint8_t> paquete,
                                                                      std::chrono::steady_clock::time_point ahora) {
    if (!es_disco(paquete) || paquete.size() < CABECERA + crypto_box_MACBYTES + 1) return std::nullopt;
    LlavePublica origen = llave_en(paquete.data() + MAGIA_DISCO.size());
    if (origen == propia_) return std::nullopt;
    const uint8_t* nonce = paquete.data() + MAGIA_DISCO.size() + 32;
    size_t largo = paquete.size() - CABECERA - crypto_box_MACBYTES;
    std::vector<uint8_t> claro(largo);
    {
        std::lock_guard l(m_);
        if (!compartidas_.contains(origen) && !ficha_nueva(ahora)) return std::nullopt;
        const uint8_t* k = compartida(origen);
        if (!k) return std::nullopt;
        if (crypto_box_open_easy_afternm(claro.data(), paquete.data() + CABECERA, paquete.size() - CABECERA, nonce,
                                         k) != 0)
            return std::nullopt;
    }
    auto m = decodificar_disco(claro);
    if (!m) return std::nullopt;
    return std::make_pair(origen, std::move(*m));
}

}  // namespace brinvel::nodo
