// Counting clients by where they come from: the key a client is counted
// under, connections per key, and admissions per key in fixed windows.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace brinvel {

// An IPv4 address (also one mapped into IPv6) stands for itself; an IPv6
// address for its /64, which one subscriber usually holds whole.
std::string clave_de_cliente(const boost::asio::ip::address& a);

// The block a client's address belongs to: its /24 for IPv4, its /64 for
// IPv6. Many addresses of one network count as one holder when places are
// given up.
std::string bloque_de_cliente(const boost::asio::ip::address& a);

// At most `maximo` places in use per key at once, and `maximo_total` in all.
// With every place taken, a newcomer still gets in when some place may be
// given up (an idle or unproven connection): the block holding the most of
// those gives up one, from its address holding the most, the one idle
// longest. So neither a handful of addresses nor many addresses with one
// connection each can keep everyone else out.
class CupoPorCliente {
    struct Entrada;

public:
    explicit CupoPorCliente(size_t maximo, size_t maximo_total = SIZE_MAX)
        : maximo_(maximo), maximo_total_(maximo_total) {}

    // A place held until destroyed.
    class Plaza {
    public:
        Plaza(Plaza&& o) noexcept : cupo_(std::move(o.cupo_)), entrada_(std::move(o.entrada_)) {}
        Plaza& operator=(Plaza&&) = delete;
        ~Plaza();

        // From now on a newcomer may take this place: `cerrar` is then called
        // once (from the newcomer's thread, never under a lock) and must end
        // the connection; the place is no longer counted from that moment.
        // Called again, the place counts as idle from now.
        void cedible(std::function<void()> cerrar);
        // No longer to be given up (the connection is busy or proven).
        void retener();

    private:
        friend class CupoPorCliente;
        Plaza(std::shared_ptr<CupoPorCliente> cupo, std::shared_ptr<Entrada> e)
            : cupo_(std::move(cupo)), entrada_(std::move(e)) {}
        std::shared_ptr<CupoPorCliente> cupo_;
        std::shared_ptr<Entrada> entrada_;
    };

    // Nothing when the key holds all its places, or when all places are taken
    // and none can be given up. `bloque` groups keys (bloque_de_cliente); a
    // key always in the same block. The cupo must be owned by a shared_ptr
    // (places keep it alive).
    static std::optional<Plaza> tomar(const std::shared_ptr<CupoPorCliente>& cupo, const std::string& clave,
                                      const std::string& bloque);
    size_t en_uso(const std::string& clave) const;
    size_t en_uso() const;

private:
    // Places that may be given up, by the moment they became so: oldest first.
    using Fila = std::map<uint64_t, Entrada*>;
    // A holder in its ranking: most places to give up first, then the one
    // whose oldest has waited longest.
    struct Rango {
        size_t cedibles;
        uint64_t mas_antigua;
        std::string nombre;
        bool operator<(const Rango& o) const {
            if (cedibles != o.cedibles) return cedibles > o.cedibles;
            if (mas_antigua != o.mas_antigua) return mas_antigua < o.mas_antigua;
            return nombre < o.nombre;
        }
    };
    struct PorClave {
        size_t n = 0;
        Fila fila;
    };
    struct PorBloque {
        Fila fila;
        std::set<Rango> claves;  // its keys with places to give up
    };
    struct Entrada {
        std::string clave, bloque;
        std::function<void()> cerrar;
        std::optional<uint64_t> turno;  // in the lines while set
        bool cedida = false;
    };
    // All under m_.
    void a_la_fila(Entrada& e, std::optional<uint64_t> turno);
    // The closing of the place given up for a newcomer, if any.
    std::optional<std::function<void()>> ceder();
    void soltar(Entrada& e);

    size_t maximo_;
    size_t maximo_total_;
    size_t total_ = 0;
    uint64_t turnos_ = 0;
    mutable std::mutex m_;
    std::unordered_map<std::string, PorClave> claves_;
    std::unordered_map<std::string, PorBloque> bloques_;
    std::set<Rango> orden_;  // blocks with places to give up
};

// At most `por_ventana` admissions per key in each fixed window of `ventana`
// (in the units of the times given). Remembers at most `maximo_claves` keys
// at once: beyond that, once the expired ones are gone, new keys are refused.
class LimitadorVentana {
public:
    LimitadorVentana(unsigned por_ventana, int64_t ventana, size_t maximo_claves = MAXIMO_CLAVES)
        : por_ventana_(por_ventana), ventana_(ventana), maximo_claves_(maximo_claves) {}

    enum class Admision {
        si,
        no,           // refused, the first time in this window: worth a log line
        no_otra_vez,  // refused again in the same window
    };
    Admision admitir(const std::string& clave, int64_t ahora);

    static constexpr size_t MAXIMO_CLAVES = 100'000;

private:
    struct Ventana {
        int64_t inicio;
        unsigned cuenta;
    };
    unsigned por_ventana_;
    int64_t ventana_;
    size_t maximo_claves_;
    std::mutex m_;
    std::unordered_map<std::string, Ventana> ventanas_;
};

}  // namespace brinvel
