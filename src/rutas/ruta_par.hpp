// Which way packets to one peer go: directly over UDP while a direct address
// is confirmed by recent pongs, else through the relay. Pure bookkeeping; the
// caller sends the pings this asks for and reports the pongs.
#pragma once

#include "rutas/disco.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <vector>

namespace brinvel::nodo {

using Reloj = std::chrono::steady_clock;

struct TiemposRuta {
    std::chrono::milliseconds latido{2000};         // ping the direct address this often
    std::chrono::milliseconds confianza{5000};      // a direct address is trusted this long after its last pong
    std::chrono::milliseconds sondeo{3000};         // ping each candidate this often while there is no direct path
    std::chrono::milliseconds sondeo_lento{10000};  // … and while there is one
    std::chrono::milliseconds llamame{5000};        // ask the peer to punch towards us this often
    std::chrono::milliseconds vida_ping{5000};      // a ping left unanswered this long is forgotten
};

inline constexpr size_t MAX_CANDIDATOS_PAR = 32;

class RutaPar {
public:
    explicit RutaPar(TiemposRuta t = {}) : t_(t) {}

    void agregar_candidato(const PuntoUdp& p, Reloj::time_point ahora);

    // Pings due now: each address gets a new transaction id.
    std::vector<std::pair<PuntoUdp, Txid>> pings_debidos(Reloj::time_point ahora);
    // One ping to `p` now (a new address, or a suspect path).
    Txid ping_a(const PuntoUdp& p, Reloj::time_point ahora);

    // A pong that answers one of our pings confirms that address.
    // Returns true when the chosen direct address changed.
    bool pong(const Txid& txid, const PuntoUdp& desde, Reloj::time_point ahora);

    // The trusted direct address, if any.
    std::optional<PuntoUdp> directo(Reloj::time_point ahora) const;
    std::chrono::nanoseconds rtt_directo() const;

    // Whether `p` was pinged within `ventana`.
    bool pingueado_hace(const PuntoUdp& p, Reloj::time_point ahora, std::chrono::milliseconds ventana) const;

    // The direct path stopped carrying traffic: stop trusting it until a new pong.
    void sospechar(Reloj::time_point ahora);

    // Whether a call-me-maybe is due (no direct path, and not sent lately).
    bool toca_llamame(Reloj::time_point ahora, bool forzar = false);

    std::vector<PuntoUdp> candidatos() const;

private:
    struct Candidato {
        Reloj::time_point agregado{};
        std::optional<Reloj::time_point> ultimo_ping;
        std::optional<Reloj::time_point> ultimo_pong;
        std::chrono::nanoseconds rtt{0};
    };
    struct PingEnVuelo {
        PuntoUdp a;
        Reloj::time_point enviado;
    };
    bool confiable(const Candidato& c, Reloj::time_point ahora) const;
    static std::vector<uint8_t> clave(const PuntoUdp& p);

    TiemposRuta t_;
    std::map<std::vector<uint8_t>, std::pair<PuntoUdp, Candidato>> cand_;
    std::map<Txid, PingEnVuelo> en_vuelo_;
    std::optional<std::vector<uint8_t>> elegido_;
    std::optional<Reloj::time_point> ultimo_llamame_;
};

}  // namespace brinvel::nodo
